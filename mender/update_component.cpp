#include "mender/update_component.h"

CComponentState& ComponentState() {
    static CComponentState state;
    return state;
}
