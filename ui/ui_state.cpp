/*
 * Owns the program's one UI context, made on first use; references from uiContext() and uiState()
 * dangle once it is replaced or destroyed.
 */
#include "ui/ui_state.h"

#include <memory>

#include "ui/ui_context.h"

namespace {
std::unique_ptr<UiContext> gUi;
}  // namespace

UiContext& uiContext() {
    if (!gUi) gUi = std::make_unique<UiContext>();
    return *gUi;
}

void createUiContext() { gUi = std::make_unique<UiContext>(); }

void destroyUiContext() { gUi.reset(); }

UiState& uiState() { return uiContext().state; }
