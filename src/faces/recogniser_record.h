// The catalogue's record of the recogniser that made its faces, checked at
// every opening of a library.  Embeddings of two recognisers mean nothing to
// each other, so a program whose recogniser is not the recorded one does with
// the stored faces what a full restart of the face analysis does ("Tout
// recommencer"): every face, every person and every face image goes, and
// every live photo waits to be analysed again, now by this recogniser.
#pragma once

#include <filesystem>

#include "core/db/connection.h"
#include "faces/face_models.h"
#include "platform/result.h"

namespace mirelda {

enum class RecogniserCheck {
    Same,         // the catalogue's faces are this recogniser's
    Recorded,     // no record before, and no faces or SFace's for SFace: `recogniser` is recorded
    FacesCleared  // another recogniser's faces were removed; the photos wait for analysis
};

// Compares the catalogue's record with `recogniser` (a catalogue without one
// holds SFace's faces, the recogniser the catalogue always had, when it holds
// any); when they differ, removes the faces and persons, empties the faces
// folder of `library_root` (what cannot be removed stays, without a word),
// marks the live photos not analysed (trashed photos and videos keep their
// mark, as after a restart), and only then records `recogniser`, so that an
// opening interrupted half-way does it all again.  The caller holds the
// catalogue lock; the first failing statement ends the check.
Result<RecogniserCheck> check_recogniser(db::Connection& db, const std::filesystem::path& library_root,
                                         const Recogniser& recogniser);

}  // namespace mirelda
