#include "app/Program.h"

int main(int argc, char** argv)
{
    return Tarnwick::SchemaCompare::Desktop::Views::Program::Main(argc, argv);
}
