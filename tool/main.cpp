#include <iostream>

int main()
{
    std::cout << "kernevents: not built yet\n";
    return 0;
}
