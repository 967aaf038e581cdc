// torvex: converts a home-party capture log into the layout of a forum conference-room log.
#include "app/run.h"
#include "platform/posix_host.h"

int main(int argc, char** argv) { torvex::Run(torvex::StartPosixHost(argc, argv)); }
