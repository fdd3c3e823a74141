// qln-it8-prompt: a worker host's prompt for a missing IT8 reference file
// (qln-worker-host --text-prompt qln-it8-prompt).
#include "it8_prompt.h"

int main(int argc, char** argv) { return qln::examples::RunIt8Prompt(argc, argv); }
