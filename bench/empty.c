/* The floor: a C program that does nothing at all. */
int main(void) { return 0; }
