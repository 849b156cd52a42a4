// The game program's entry point.
#include <cstdio>

#include "Vorn/src/Exception.h"

int main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    exceptionInit();
    return 0;
}
