#pragma once
// The round copy of a profile photo that the sign-in buttons show: the photo scaled to fill
// 132 x 132 (a photo that is not square is cut to its centre), drawn anti-aliased into the
// inscribed circle of a transparent picture, saved as PNG. A skin shows all of it with
// "source='0,0,132,132'". Any thread (QImage only).

#include <QString>

namespace RoundAvatar {

inline constexpr int kSize = 132;

// False when `photo` is not a picture or `target` cannot be written.
bool Make(const QString& photo, const QString& target);

}  // namespace RoundAvatar
