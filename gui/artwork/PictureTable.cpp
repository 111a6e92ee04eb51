/*
 * Reads the picture table into Picture records and holds two small fixed lists, the skin names and
 * the product labels. ReadPictureTable goes through the text line by line, checks each field as it
 * comes and stops at the first bad line with a message of path, line number and reason. SkinNames
 * also serves as the check on the per-skin sizes.
 */
#include "PictureTable.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QTextStream>

namespace artwork {

namespace {

// Takes "142x142" as 142 by 142. With one part or three, both flags stay false and *size is left
// alone; a zero or negative side is refused after it was stored, so *size counts only when the
// answer is true.
bool ParseSize(const QString& text, QSize* size) {
  const QStringList dims = text.split('x');
  bool okW = false, okH = false;
  if (dims.size() == 2) *size = QSize(dims[0].toInt(&okW), dims[1].toInt(&okH));
  return okW && okH && size->width() > 0 && size->height() > 0;
}

}  // namespace

bool ReadPictureTable(const QString& path, QVector<Picture>* pictures, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    return false;
  }
  QTextStream in(&file);
  in.setCodec("UTF-8");
  QSet<QString> seen;
  // Cleared before reading, so after a failure the list holds the pictures above the bad line.
  pictures->clear();
  int lineNumber = 0;
  while (!in.atEnd()) {
    const QString line = in.readLine();
    ++lineNumber;
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('#')) continue;
    // Empty fields are kept by split, so a line with nothing for its detail still needs the fifth
    // bar.
    const QStringList fields = line.split('|');
    auto fail = [&](const QString& why) {
      *error = QStringLiteral("%1:%2: %3").arg(path).arg(lineNumber).arg(why);
      return false;
    };
    if (fields.size() != 6) return fail(QStringLiteral("expected 6 fields, found %1").arg(fields.size()));
    Picture p;
    p.line = lineNumber;
    p.name = fields[0].trimmed();
    // "WxH", then "skin:WxH" for each skin whose picture has a size of
    // its own.
    const QStringList sizes = fields[1].simplified().split(' ');
    // An empty size field still splits into one empty text, so sizes[0] exists and ParseSize
    // refuses it.
    if (!ParseSize(sizes[0], &p.size)) return fail(QStringLiteral("bad size \"%1\"").arg(fields[1].trimmed()));
    for (int i = 1; i < sizes.size(); ++i) {
      const QString skin = sizes[i].section(':', 0, 0);
      QSize own;
      // "ulvan:150x30" splits into "ulvan" and "150x30". Without a colon the second part is empty
      // and ParseSize refuses it.
      if (!SkinNames().contains(skin) || !ParseSize(sizes[i].section(':', 1), &own) || p.skinSizes.contains(skin))
        return fail(QStringLiteral("bad skin size \"%1\"").arg(sizes[i]));
      p.skinSizes.insert(skin, own);
    }
    const QString place = fields[2].trimmed();
    if (place == QLatin1String("builtin")) p.place = Place::BuiltIn;
    else if (place == QLatin1String("skin")) p.place = Place::Skin;
    else return fail(QStringLiteral("place must be builtin or skin, not \"%1\"").arg(place));
    if (p.place == Place::BuiltIn && !p.skinSizes.isEmpty())
      return fail(QStringLiteral("a built-in picture has no skin sizes"));
    p.drawing = fields[3].trimmed();
    p.state = fields[4].trimmed();
    p.detail = fields[5].trimmed();
    if (p.name.isEmpty() || !p.name.endsWith(QLatin1String(".png")) || p.name.startsWith('/') ||
        p.name.contains(QLatin1String("..")))
      return fail(QStringLiteral("bad picture name \"%1\"").arg(p.name));
    if (p.drawing.isEmpty()) return fail(QStringLiteral("no drawing"));
    if (seen.contains(p.name)) return fail(QStringLiteral("\"%1\" listed twice").arg(p.name));
    seen.insert(p.name);
    pictures->append(p);
  }
  if (pictures->isEmpty()) {
    *error = QStringLiteral("%1: no pictures").arg(path);
    return false;
  }
  return true;
}

QStringList SkinNames() { return {QStringLiteral("kyv"), QStringLiteral("ulvan"), QStringLiteral("yb")}; }

QString ProductLabel(const QString& picture) {
  static const QHash<QString, QString> labels{
      {QStringLiteral("dt"), QStringLiteral("Desktop")},     {QStringLiteral("ulvan_x99"), QStringLiteral("Board")},
      {QStringLiteral("vga"), QStringLiteral("VGA")},        {QStringLiteral("glaivor"), QStringLiteral("Keyboard")},
      {QStringLiteral("sicor"), QStringLiteral("Mouse")},    {QStringLiteral("dram"), QStringLiteral("DRAM")},
      {QStringLiteral("headphone"), QStringLiteral("Headset")}, {QStringLiteral("mic"), QStringLiteral("Mic")},
      {QStringLiteral("display"), QStringLiteral("Monitor")}};
  // An unknown key gives a default-built, empty text.
  return labels.value(picture);
}

}  // namespace artwork
