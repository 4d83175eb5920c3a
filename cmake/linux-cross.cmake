# Cross-compiles for Linux with Debian's g++ for the GNU triple cross_triple,
# and runs what it builds, tests included, under the qemu-user emulator
# cross_qemu; the file that includes this one sets both, and
# CMAKE_SYSTEM_PROCESSOR. Static, so that qemu needs no target libraries at
# run time.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${cross_triple}-gcc)
set(CMAKE_CXX_COMPILER ${cross_triple}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${cross_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(QEMU ${cross_qemu} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU})
