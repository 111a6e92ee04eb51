// Draws every picture of the desktop program from the picture table and
// writes the resource lists that rcc packs:
//   liro_artwork_generator <pictures.txt> <output folder>
// writes <output>/builtin/<name> and <output>/<skin>/<name> for each skin,
// and <output>/builtin.qrc, <output>/<skin>.qrc with the prefix
// "/Liro/Resources". The pictures are flat shapes and short labels drawn
// with QPainter; nothing is read from elsewhere.
#include "Painters.h"
#include "PictureTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTextStream>

#include <cstdio>

namespace {

QString XmlEscaped(QString s) {
  s.replace('&', QLatin1String("&amp;"));
  s.replace('<', QLatin1String("&lt;"));
  s.replace('>', QLatin1String("&gt;"));
  s.replace('"', QLatin1String("&quot;"));
  return s;
}

bool WriteQrc(const QString& path, const QString& folder, const QVector<artwork::Picture>& pictures,
              artwork::Place place) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
  QTextStream out(&file);
  out.setCodec("UTF-8");
  out << "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/Liro/Resources\">\n";
  for (const auto& p : pictures) {
    if (p.place != place) continue;
    out << "  <file alias=\"" << XmlEscaped(p.name) << "\">" << XmlEscaped(folder + '/' + p.name)
        << "</file>\n";
  }
  out << "</qresource>\n</RCC>\n";
  out.flush();
  return file.error() == QFile::NoError;
}

bool SavePicture(const QImage& image, const QString& path) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  return image.save(path, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  // Text needs a font database, which needs a platform; the offscreen one
  // runs without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: liro_artwork_generator <pictures.txt> <output folder>\n");
    return 2;
  }
  QVector<artwork::Picture> pictures;
  QString error;
  if (!artwork::ReadPictureTable(args[1], &pictures, &error)) {
    std::fprintf(stderr, "liro_artwork_generator: %s\n", qPrintable(error));
    return 1;
  }
  const QString outDir = args[2];

  struct Target {
    QString folder;
    artwork::Scheme scheme;
    artwork::Place place;
  };
  QVector<Target> targets{{QStringLiteral("builtin"), artwork::BuiltInScheme(), artwork::Place::BuiltIn}};
  for (const QString& skin : artwork::SkinNames())
    targets.append({skin, artwork::SkinScheme(skin), artwork::Place::Skin});

  for (const Target& target : targets) {
    for (artwork::Picture p : pictures) {
      if (p.place != target.place) continue;
      p.size = p.SizeIn(target.folder);
      QImage image;
      if (!artwork::DrawPicture(p, target.scheme, &image, &error)) {
        std::fprintf(stderr, "liro_artwork_generator: line %d, %s: %s\n", p.line, qPrintable(p.name),
                     qPrintable(error));
        return 1;
      }
      if (image.size() != p.size) {
        std::fprintf(stderr, "liro_artwork_generator: %s drawn at the wrong size\n", qPrintable(p.name));
        return 1;
      }
      const QString path = outDir + '/' + target.folder + '/' + p.name;
      if (!SavePicture(image, path)) {
        std::fprintf(stderr, "liro_artwork_generator: cannot write %s\n", qPrintable(path));
        return 1;
      }
    }
    const QString qrc = outDir + '/' + target.folder + QStringLiteral(".qrc");
    if (!WriteQrc(qrc, target.folder, pictures, target.place)) {
      std::fprintf(stderr, "liro_artwork_generator: cannot write %s\n", qPrintable(qrc));
      return 1;
    }
  }
  return 0;
}
