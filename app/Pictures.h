// The program's small pictures, drawn at start-up, and the logo.
#pragma once

#include <QImage>
#include <QPixmap>

#include <array>

namespace glp {

// Size of the images of the small-image list (ImageList1).
inline constexpr int kSmallImageSize = 16;
inline constexpr int kSmallImageCount = 9;

// Roles of the small images the program uses.
enum TSmallImage : int {
    siFetching = 0,       // a headline whose header block is being fetched
    siError = 1,          // a failure: red disc with a white cross
    siMarkedDeleted = 3,  // marked for deletion: a waste bin
    siHeaderRead = 5,     // header block read: the line can be viewed
    siAttachment = 8,     // an attachment (viewer)
};

// The nine 16 × 16 images of ImageList1, indices 0 to 8.
std::array<QPixmap, kSmallImageCount> MakeSmallImages();

// The 25 × 25 picture that shows an open connection.
QPixmap MakeConnectedPicture();

// The 492 × 104 logo, decoded from the JPEG shipped with the program.
// A null image if the resource cannot be read.
QImage LoadLogo();

}  // namespace glp
