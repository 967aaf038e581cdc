// Windows only: the Win32 file system itself, run under wine.
#include <gtest/gtest.h>
