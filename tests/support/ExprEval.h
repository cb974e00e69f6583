// A small evaluator for tests: computes the value of a generated expression text with GMP, on
// its own code path, so that a reader's texts (and any value it hands over) can be checked
// against an independent result.
#pragma once
#include <optional>
#include <string>

// Integers in decimal, parentheses, unary + and -, postfix # (primorial: product of the primes
// up to n) and ! (factorial), ^ (right-associative), * and / (truncating), + and -. Blanks are
// ignored. The decimal text of the value, or nullopt when text is not such an expression, divides
// by zero, or would grow too large for a test (exponents above 2^24, n# or n! above 10^7).
std::optional<std::string> EvalExpr(const std::string& text);
