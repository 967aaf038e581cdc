// Windows only: the Win32 console itself, run under wine.
#include <gtest/gtest.h>
