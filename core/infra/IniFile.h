#pragma once
// Windows-style INI files: "[SECTION]" headers and "KEY=value" lines.
// Section and key names compare without regard to case, as on Windows; the
// file keeps its order, its comments and the case it was written with.
#include <QString>
#include <QStringList>

class TIniFile {
public:
  explicit TIniFile(QString path);

  // Empty text when the file, the section or the key is missing.
  QString ReadString(const QString& section, const QString& ident) const;
  // Creates the file, section or key as needed; throws TError when the file
  // cannot be written.
  void WriteString(const QString& section, const QString& ident, const QString& value) const;
  QStringList Sections() const;
  QStringList Keys(const QString& section) const;

private:
  QStringList ReadLines() const;
  QString FPath;
};

// Setup.ini in the process's current directory.
QString CaminhoSetupIni();
QString LerIni(const QString& section, const QString& ident);
void GravarIni(const QString& section, const QString& ident, const QString& value);
// A switch is on only when its value is exactly "S".
bool IniHabilitado(const QString& section, const QString& ident);
