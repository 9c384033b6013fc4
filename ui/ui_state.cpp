#include "ui/ui_state.h"

namespace {
UiState gUiState;
}  // namespace

UiState& uiState() { return gUiState; }
