# 32-bit ARM Linux, soft-float ARMv5TE (Debian's armel).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(cross_triple arm-linux-gnueabi)
set(cross_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
