#include "core/infra/IniFile.h"

#include "core/infra/Errors.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

// Writers in this process take turns; readers see either the old or the new
// file because the writer replaces it whole.
QMutex& IniLock() {
  static QMutex m;
  return m;
}

QString SectionName(const QString& line) {
  const QString t = line.trimmed();
  if (t.size() >= 2 && t.startsWith('[') && t.endsWith(']'))
    return t.mid(1, t.size() - 2).trimmed();
  return {};
}

bool IsSection(const QString& line) {
  const QString t = line.trimmed();
  return t.startsWith('[') && t.endsWith(']');
}

bool IsComment(const QString& line) {
  const QString t = line.trimmed();
  return t.isEmpty() || t.startsWith(';') || t.startsWith('#');
}

// "KEY=value": the key is trimmed; the value keeps inner spaces and loses the
// outer ones, as GetPrivateProfileString does.
bool SplitKey(const QString& line, QString* key, QString* value) {
  if (IsComment(line) || IsSection(line)) return false;
  const int eq = line.indexOf('=');
  if (eq < 0) return false;
  *key = line.left(eq).trimmed();
  if (value) *value = line.mid(eq + 1).trimmed();
  return !key->isEmpty();
}

}  // namespace

TIniFile::TIniFile(QString path) : FPath(std::move(path)) {}

QStringList TIniFile::ReadLines() const {
  QFile f(FPath);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray raw = f.readAll();
  QString text;
  auto utf8 = QStringDecoder(QStringDecoder::Utf8);
  text = utf8.decode(raw);
  if (utf8.hasError()) text = QString::fromLatin1(raw);  // files saved by Windows tools
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  text.replace("\r\n", "\n");
  QStringList lines = text.split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

QString TIniFile::ReadString(const QString& section, const QString& ident) const {
  bool inSection = false;
  for (const QString& line : ReadLines()) {
    if (IsSection(line)) {
      inSection = SectionName(line).compare(section, Qt::CaseInsensitive) == 0;
      continue;
    }
    QString key, value;
    if (inSection && SplitKey(line, &key, &value) && key.compare(ident, Qt::CaseInsensitive) == 0)
      return value;
  }
  return {};
}

void TIniFile::WriteString(const QString& section, const QString& ident, const QString& value) const {
  if (section.contains('\n') || ident.contains('\n') || value.contains('\n') || value.contains('\r'))
    throw TError("Valor inválido para o arquivo INI: quebra de linha em " + section + "/" + ident);
  QMutexLocker lock(&IniLock());
  QStringList lines = ReadLines();
  const QString entry = ident + "=" + value;
  int sectionStart = -1, sectionEnd = lines.size();
  for (int i = 0; i < lines.size(); ++i) {
    if (!IsSection(lines[i])) continue;
    if (sectionStart >= 0) {
      sectionEnd = i;
      break;
    }
    if (SectionName(lines[i]).compare(section, Qt::CaseInsensitive) == 0) sectionStart = i;
  }
  if (sectionStart < 0) {
    if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines << QString();
    lines << "[" + section + "]" << entry;
  } else {
    int found = -1, lastKey = sectionStart;
    for (int i = sectionStart + 1; i < sectionEnd; ++i) {
      QString key;
      if (SplitKey(lines[i], &key, nullptr)) {
        lastKey = i;
        if (key.compare(ident, Qt::CaseInsensitive) == 0) {
          found = i;
          break;
        }
      }
    }
    if (found >= 0)
      lines[found] = entry;
    else
      lines.insert(lastKey + 1, entry);
  }
  const QFileInfo info(FPath);
  if (!info.absoluteDir().exists()) QDir().mkpath(info.absolutePath());
  QSaveFile out(FPath);
  if (!out.open(QIODevice::WriteOnly)) throw TError("Não foi possível gravar " + FPath + ": " + out.errorString());
  out.write((lines.join("\r\n") + "\r\n").toUtf8());
  if (!out.commit()) throw TError("Não foi possível gravar " + FPath + ": " + out.errorString());
}

QStringList TIniFile::Sections() const {
  QStringList out;
  for (const QString& line : ReadLines())
    if (IsSection(line)) out << SectionName(line);
  return out;
}

QStringList TIniFile::Keys(const QString& section) const {
  QStringList out;
  bool inSection = false;
  for (const QString& line : ReadLines()) {
    if (IsSection(line)) {
      inSection = SectionName(line).compare(section, Qt::CaseInsensitive) == 0;
      continue;
    }
    QString key;
    if (inSection && SplitKey(line, &key, nullptr)) out << key;
  }
  return out;
}

QString CaminhoSetupIni() { return QDir::current().filePath("Setup.ini"); }

QString LerIni(const QString& section, const QString& ident) {
  return TIniFile(CaminhoSetupIni()).ReadString(section, ident);
}

void GravarIni(const QString& section, const QString& ident, const QString& value) {
  TIniFile(CaminhoSetupIni()).WriteString(section, ident, value);
}

bool IniHabilitado(const QString& section, const QString& ident) { return LerIni(section, ident) == "S"; }
