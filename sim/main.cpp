#include <cstdio>

int main()
{
    std::fputs("quarn-sim: nothing to do yet\n", stderr);
    return 2;
}
