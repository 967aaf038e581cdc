# Builds torvex.wasm for a web page's WASI runtime with Debian's clang-16, wasi-libc and the
# wasm32 libc++ (clang-16, lld-16, libc++-16-dev-wasm32, libc++abi-16-dev-wasm32,
# libclang-rt-16-dev-wasm32, wasi-libc). WebAssembly here has no exceptions and no signals;
# the break's counter uses wasi-libc's emulated signal types.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(TORVEX_WASI ON)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
set(CMAKE_CXX_FLAGS_INIT
    "-fno-exceptions -nostdinc++ -isystem /usr/lib/llvm-16/include/wasm32-wasi/c++/v1 \
-isystem /usr/include/wasm32-wasi -D_WASI_EMULATED_SIGNAL -Wno-unused-command-line-argument")
# The stack holds a few path texts of 4 KiB at a time: 1 MiB, where wasm-ld gives 64 KiB.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-fuse-ld=lld -Wno-unused-command-line-argument -L/usr/lib/wasm32-wasi -L/usr/lib/llvm-16/lib/wasm32-wasi \
-lwasi-emulated-signal -Wl,-z,stack-size=1048576")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
