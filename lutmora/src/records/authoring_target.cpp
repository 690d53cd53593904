// The authoring-target test shared by the editors' and menus' checks.
#include "records/authoring_target.hpp"

namespace lutmora::state {

bool same_authoring_target(const lutmora_engine::Shape& opened,
                           const lutmora_engine::VoicingIntent& opened_intent,
                           const lutmora_engine::Shape& current,
                           const lutmora_engine::VoicingIntent& current_intent,
                           const lutmora_engine::Document& document) {
    if (opened.chord != current.chord) {
        return false;
    }
    if (opened.authored_fingering != current.authored_fingering) {
        return false;
    }
    if (opened_intent != current_intent) {
        return false;
    }
    if (opened.frets && current.frets) {
        return *opened.frets == *current.frets;
    }
    if (opened.frets) {
        return false;
    }
    if (!current.frets) {
        return true;
    }
    // Realized since the view was opened: still the target when the found
    // positions fit the intent the view was opened with.
    return current.validate_with_intent(document, current_intent).has_value();
}

} // namespace lutmora::state
