// torvex: converts a home-party capture log into the layout of a forum conference-room log.
#include "app/run.h"
#include "platform/host.h"

int main(int argc, char** argv) { torvex::Run(torvex::StartHost(argc, argv)); }
