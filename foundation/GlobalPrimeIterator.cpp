// The program's one prime iterator. It has a file of its own so that only programs
// that walk primes (the server's sieve-file readers) link it and build its table.
#include "foundation/PrimeIterator.h"

PrimeIterator GlobalPrimeIterator;
