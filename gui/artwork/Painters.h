// The painters of the artwork generator: one per kind of picture in the
// picture table, each drawing in the colours of a scheme.
#pragma once
#include "PictureTable.h"

#include <QColor>
#include <QImage>

namespace artwork {

struct Scheme {
  QColor bg0, bg1;          // window background, dark to less dark
  QColor panel, panelHi;    // raised surfaces, normal and hovered
  QColor line;              // separators and outlines
  QColor accent, accentHi, accentLo;
  QColor text, textDim, disabled;
};

// The colours of kyv (red), ulvan (amber) and yb (blue); the built-in
// pictures use a neutral scheme.
Scheme SkinScheme(const QString& skin);
Scheme BuiltInScheme();

// Draws the picture at its table size; false with a reason for an unknown
// drawing or detail.
bool DrawPicture(const Picture& picture, const Scheme& scheme, QImage* image, QString* error);

}  // namespace artwork
