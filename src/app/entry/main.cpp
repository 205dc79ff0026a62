// Halvane's program entry (see Program.hpp).
#include "app/Program.hpp"

int main(int argc, char** argv) { return halvane::app::programMain(argc, argv); }
