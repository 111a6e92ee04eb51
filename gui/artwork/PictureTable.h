// The list of the desktop program's pictures (pictures.txt): every resource
// name under ":/Liro/Resources/" with its size, where it is packed and how
// the artwork generator draws it. The generator and the resource tests read
// the same file.
#pragma once
#include <QHash>
#include <QSize>
#include <QString>
#include <QVector>

namespace artwork {

enum class Place { BuiltIn, Skin };

struct Picture {
  QString name;     // path under ":/Liro/Resources/", e.g. "tab/tab_n.png"
  QSize size;       // in every skin but those of skinSizes
  QHash<QString, QSize> skinSizes;  // skin -> its own size
  // The size in a skin ("kyv", ...), or of the built-in picture.
  QSize SizeIn(const QString& skin) const { return skinSizes.value(skin, size); }
  Place place = Place::Skin;
  QString drawing;  // which painter draws it
  QString state;    // n, o, d, un, d_o, un02 or "-"
  QString detail;   // painter-specific: glyph, label, stop, alpha
  int line = 0;     // line in the table, for messages
};

// Reads the table; on a malformed line, a duplicate name or an unreadable
// file it answers false and says why in *error.
bool ReadPictureTable(const QString& path, QVector<Picture>* pictures, QString* error);

// The three skins, in the order of their files kyv.rcc, ulvan.rcc, yb.rcc.
QStringList SkinNames();

// The name that a device's product pictures show under the device, by the
// pictures' base name ("mic" shows "Mic"); empty for a name without
// pictures.
QString ProductLabel(const QString& picture);

}  // namespace artwork
