/*
 * Keeps the current interaction object in one atomic pointer, where null stands for Nobody(), so
 * reading needs no lock.
 */
#include "foundation/ProcessInteraction.h"

#include <atomic>

namespace kelbrin {

namespace {

std::atomic<TUserInteraction *> CurrentInteraction{nullptr};

} // namespace

TUserInteraction &Interaction() {
  TUserInteraction *current = CurrentInteraction.load(std::memory_order_acquire);
  return current ? *current : Nobody();
}

void SetInteraction(TUserInteraction *interaction) {
  CurrentInteraction.store(interaction, std::memory_order_release);
}

// Remembers the object found on entry; nested scopes must therefore end in reverse order.
TScopedInteraction::TScopedInteraction(TUserInteraction &interaction)
    : FPrevious(CurrentInteraction.load(std::memory_order_acquire)) {
  SetInteraction(&interaction);
}

TScopedInteraction::~TScopedInteraction() {
  SetInteraction(FPrevious);
}

} // namespace kelbrin
