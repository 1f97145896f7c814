// A program outside the project that uses the installed library.
#include <tonaria/tonaria.h>

#include <iostream>

int main()
{
    tonaria::DynArray<int> numbers;
    numbers.allowGrowth(true);
    for (int i = 0; i < 10; i++) {
        numbers[i] = i;
    }
    std::cout << "consumer ok " << numbers.getSize() << "\n";
    return 0;
}
