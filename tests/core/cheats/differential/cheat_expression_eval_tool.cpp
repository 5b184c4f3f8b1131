// Evaluates one cheat expression per line of standard input with an empty symbol table and prints
// the value in decimal, or the error message.
#include "core/cheats/mame_cheats_expression.h"

#include "common/error.h"

#include <iostream>
#include <string>

int main()
{
  MAMECheats::ExpressionSymbolTable symbols;
  MAMECheats::Expression expression(&symbols, nullptr);
  std::string line;
  while (std::getline(std::cin, line))
  {
    Error error;
    if (!expression.Parse(line, &error) || !expression.GetRoot())
    {
      std::cout << "parse: " << error.GetDescription() << '\n';
      continue;
    }
    MAMECheats::ExpressionError record;
    const u64 value = expression.GetRoot()->Execute(nullptr, record);
    if (record.set)
    {
      MAMECheats::Expression::GetErrorString(&error, record);
      std::cout << error.GetDescription() << '\n';
      continue;
    }
    std::cout << value << '\n';
  }
  return 0;
}
