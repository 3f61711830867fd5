/*
 * Gives the whole process over to the warden's loop.
 */
#include "Warden.h"

int main()
{
    // Never returns: it ends in _exit(0).
    process::warden::run();
}
