#include "PictureTable.h"

#include <QFile>
#include <QSet>
#include <QTextStream>

namespace artwork {

bool ReadPictureTable(const QString& path, QVector<Picture>* pictures, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    return false;
  }
  QTextStream in(&file);
  in.setCodec("UTF-8");
  QSet<QString> seen;
  pictures->clear();
  int lineNumber = 0;
  while (!in.atEnd()) {
    const QString line = in.readLine();
    ++lineNumber;
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('#')) continue;
    const QStringList fields = line.split('|');
    auto fail = [&](const QString& why) {
      *error = QStringLiteral("%1:%2: %3").arg(path).arg(lineNumber).arg(why);
      return false;
    };
    if (fields.size() != 6) return fail(QStringLiteral("expected 6 fields, found %1").arg(fields.size()));
    Picture p;
    p.line = lineNumber;
    p.name = fields[0].trimmed();
    const QStringList dims = fields[1].trimmed().split('x');
    bool okW = false, okH = false;
    if (dims.size() == 2) p.size = QSize(dims[0].toInt(&okW), dims[1].toInt(&okH));
    if (!okW || !okH || p.size.width() <= 0 || p.size.height() <= 0)
      return fail(QStringLiteral("bad size \"%1\"").arg(fields[1].trimmed()));
    const QString place = fields[2].trimmed();
    if (place == QLatin1String("builtin")) p.place = Place::BuiltIn;
    else if (place == QLatin1String("skin")) p.place = Place::Skin;
    else return fail(QStringLiteral("place must be builtin or skin, not \"%1\"").arg(place));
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

}  // namespace artwork
