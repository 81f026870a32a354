# rimglow_build_flags: the compiler and linker flags of every target of the project, in one
# interface target that each target links. It knows GCC and Clang on Linux, and MinGW-w64 GCC
# for the Windows build.
option(RIMGLOW_WERROR "Treat compiler warnings as errors" OFF)
option(RIMGLOW_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
    # The colour path needs the flags below to round exactly; a compiler we cannot give them
    # to would build a program that sends different colours.
    message(FATAL_ERROR "Rimglow builds with GCC, Clang or MinGW-w64 GCC, "
                        "not with ${CMAKE_CXX_COMPILER_ID}")
endif()

add_library(rimglow_build_flags INTERFACE)

# The colour path relies on strict IEEE rounding of every operation; never let a toolchain
# default or a user flag turn on contraction or fast-math for it.
target_compile_options(rimglow_build_flags INTERFACE -ffp-contract=off -fno-fast-math)

target_compile_options(rimglow_build_flags INTERFACE -Wall -Wextra -Wpedantic -Wformat-security)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 at -O3 reports a bogus overlapping memcpy inside std::string's
    # operator+(const char*, std::string&&) (GCC bug 105651); the library code is fine.
    target_compile_options(rimglow_build_flags INTERFACE -Wno-restrict)
endif()
if(RIMGLOW_WERROR)
    target_compile_options(rimglow_build_flags INTERFACE -Werror)
endif()

# Hardening, as Debian builds its packages.
target_compile_options(rimglow_build_flags INTERFACE -fstack-protector-strong)
if(NOT RIMGLOW_SANITIZE AND NOT RIMGLOW_SANITIZE_THREAD)
    # Checked copies in the C library. They need optimisation (glibc warns without it), and
    # under the sanitizers they would hide overflows that AddressSanitizer reports better.
    # Undefined first, in case the compiler predefines another level.
    target_compile_options(rimglow_build_flags INTERFACE
        "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
if(WIN32)
    # MinGW-w64 keeps the stack protector and the checked copies in libssp; linked statically
    # so that the program needs no DLL of it. Windows probes every new stack page itself, and
    # ASLR, high-entropy addresses and no-execute data are binutils' defaults for PE images, so
    # the ELF flags below have nothing to do there (ld for PE knows no -z).
    target_link_libraries(rimglow_build_flags INTERFACE -l:libssp.a)
else()
    target_compile_options(rimglow_build_flags INTERFACE -fstack-clash-protection)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
        # Control-flow protection exists only on x86.
        target_compile_options(rimglow_build_flags INTERFACE -fcf-protection)
    endif()
    target_link_options(rimglow_build_flags INTERFACE LINKER:-z,relro LINKER:-z,now)
    # Position-independent programs, so that address randomisation covers them too: every
    # target that links this one gets POSITION_INDEPENDENT_CODE, and its programs link with -pie.
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
    set_property(TARGET rimglow_build_flags PROPERTY INTERFACE_POSITION_INDEPENDENT_CODE ON)
endif()

if(RIMGLOW_SANITIZE)
    target_compile_options(rimglow_build_flags INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(rimglow_build_flags INTERFACE -fsanitize=address,undefined)
endif()

# ThreadSanitizer, for the tests of the threaded parts (scripts/test-tsan.sh); it cannot be
# combined with AddressSanitizer.
option(RIMGLOW_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)
if(RIMGLOW_SANITIZE_THREAD)
    target_compile_options(rimglow_build_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(rimglow_build_flags INTERFACE -fsanitize=thread)
endif()

