#pragma once
// The name-generator tables: four Markov chains read at start-up from the directory
// "nameGen" under the application directory and kept until the program ends. Structures,
// stations, turntables and the save menu make names with them.
#include "Vorn/src/Disposable.h"
#include "src/Markov.h"

struct NameGenerators {
    MarkovChain british;  // "nameGen/british.bin"
    MarkovChain stellar;  // "nameGen/stellar.bin": train station names
    MarkovChain storage;  // "nameGen/storage.bin": storage names
    MarkovChain nameys;   // "nameGen/nameys.bin": turntable names and suggested save names
};

extern NameGenerators nameGens;
// Owns the four chains; start-up binds it to the root Disposable right after nameGenLoad.
extern Disposable nameGenOwner;

// Initialises nameGenOwner and loads the four chains in member order. A missing or broken
// file raises; the chains loaded before it stay bound to nameGenOwner.
void nameGenLoad();
// Reads one table file into chain and binds the chain to nameGenOwner. The file is closed
// on every exit.
void nameGenLoadImpl(MarkovChain *chain, const char *path);
