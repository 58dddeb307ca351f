/*
 * Reads and rewrites Windows-style INI files line by line through a replaceable file access. Every
 * read goes through Carregar, which fetches the bytes with AcessoArquivos(), decodes them as UTF-8
 * or, failing that, as Latin-1, and splits them into lines. ReadString, Sections and Keys scan
 * those lines afresh on each call, so nothing is cached. WriteString loads under IniLock, edits
 * the line list and hands the whole new text to Gravar, which replaces the file only after the
 * copy is written, flushed and size-checked. The Setup.ini helpers at the end wrap TIniFile for
 * the program's own settings file.
 */
#include "core/infra/IniFile.h"

#include "core/infra/Errors.h"

#include <mutex>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <atomic>

namespace {

// Writers in this process take turns; readers see either the old or the new
// file because the writer replaces it whole.
QMutex& IniLock() {
  // A function-local static, so the mutex is built on first use from whichever thread gets there
  // first.
  static QMutex m;
  return m;
}

// The name inside the brackets, trimmed: "  [ Main ] " gives "Main"; a line that is not a section
// gives empty text.
QString SectionName(const QString& line) {
  const QString t = line.trimmed();
  if (t.size() >= 2 && t.startsWith('[') && t.endsWith(']'))
    return t.mid(1, t.size() - 2).trimmed();
  return {};
}

// Only the trimmed line's two ends are checked, so "[]" is a section with an empty name.
bool IsSection(const QString& line) {
  const QString t = line.trimmed();
  return t.startsWith('[') && t.endsWith(']');
}

// Blank lines count as comments, so SplitKey passes over them too.
bool IsComment(const QString& line) {
  const QString t = line.trimmed();
  return t.isEmpty() || t.startsWith(';') || t.startsWith('#');
}

// "KEY=value": the key is trimmed; the value keeps inner spaces and loses the
// outer ones, as GetPrivateProfileString does.
bool SplitKey(const QString& line, QString* key, QString* value) {
  // Comment and section lines never yield a key, even when they hold '='.
  if (IsComment(line) || IsSection(line)) return false;
  // The split is at the first '=', so "A=b=c" gives key A and value "b=c".
  const int eq = line.indexOf('=');
  if (eq < 0) return false;
  *key = line.left(eq).trimmed();
  if (value) *value = line.mid(eq + 1).trimmed();
  // A line like "=x" has an empty key and is not taken as a key line.
  return !key->isEmpty();
}

}  // namespace

bool TAcessoArquivosReal::Ler(const QString& path, QByteArray* bytes, bool* existe, QString* erro) {
  bytes->clear();
  const QFileInfo info(path);
  *existe = info.exists();
  if (!*existe) return true;
  if (info.isDir()) {
    *erro = "há uma pasta com esse nome";
    return false;
  }
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    *erro = f.errorString();
    return false;
  }
  *bytes = f.readAll();
  // The error is checked after readAll because readAll reports nothing itself; without this a
  // partial read would pass as the whole file.
  if (f.error() != QFileDevice::NoError) {
    *erro = f.errorString();
    return false;
  }
  return true;
}

namespace {

// The copy is dropped (the old file stays).
bool Desistir(QSaveFile& copia, const QString& motivo, QString* erro) {
  // cancelWriting makes QSaveFile discard the temporary copy, so the target file is never touched.
  copia.cancelWriting();
  *erro = motivo + " (o arquivo não foi alterado)";
  return false;
}

// Qt's own error text is preferred; Qt gives "Unknown error" when none was set, and then the
// fallback text serves.
QString Motivo(const QSaveFile& copia, const QString& padrao) {
  const QString texto = copia.errorString();
  return texto.isEmpty() || texto == "Unknown error" ? padrao : texto;
}

}  // namespace

bool TAcessoArquivosReal::Gravar(const QString& path, const QByteArray& bytes, QString* erro) {
  const QFileInfo info(path);
  // A missing folder is made first; if that fails, open fails next with its own reason.
  if (!info.absoluteDir().exists()) QDir().mkpath(info.absolutePath());
  QSaveFile copia(path);
  if (!copia.open(QIODevice::WriteOnly)) {
    *erro = copia.errorString();
    return false;
  }
  // The copy takes the old file's place only when it is whole on disk.
  return EscreverParte(copia, bytes, erro) && ConcluirCopia(copia, bytes.size(), erro);
}

bool TAcessoArquivosReal::EscreverParte(QSaveFile& copia, const QByteArray& parte, QString* erro) {
  // write returns -1 on error, or a short count on a full disk (for example 40 of 100 bytes);
  // either case drops the copy.
  const qint64 escritos = Escrever(copia, parte);
  if (escritos < 0) return Desistir(copia, Motivo(copia, "falha na gravação"), erro);
  if (escritos != parte.size())
    return Desistir(copia, QString("gravados só %1 de %2 bytes").arg(escritos).arg(parte.size()), erro);
  return true;
}

bool TAcessoArquivosReal::ConcluirCopia(QSaveFile& copia, qint64 tamanho, QString* erro) {
  // flush pushes buffered bytes out before size() is compared, so a disk that fills during the
  // flush is caught here and not after the replacement.
  if (!Descarregar(copia)) return Desistir(copia, Motivo(copia, "falha na gravação em disco"), erro);
  const qint64 gravados = copia.size();
  if (gravados != tamanho)
    return Desistir(copia, QString("a cópia nova ficou com %1 de %2 bytes").arg(gravados).arg(tamanho), erro);
  // commit has already ended the write when it fails, so this path reports the failure without
  // going through Desistir.
  if (!Confirmar(copia)) {
    *erro = Motivo(copia, "falha ao substituir o arquivo") + " (o arquivo não foi alterado)";
    return false;
  }
  return true;
}

qint64 TAcessoArquivosReal::Escrever(QSaveFile& copia, const QByteArray& bytes) { return copia.write(bytes); }
bool TAcessoArquivosReal::Descarregar(QSaveFile& copia) { return copia.flush(); }
bool TAcessoArquivosReal::Confirmar(QSaveFile& copia) { return copia.commit(); }

QString TAcessoArquivosReal::ProblemaGravacao(const QString& path) {
  const QFileInfo info(path);
  QString pasta = path;
  // A path that is itself a folder is the folder tested. For a file, an existing read-only file
  // fails at once; otherwise its folder is tested.
  if (!info.isDir()) {
    if (info.exists() && !info.isWritable()) return "o arquivo é somente leitura";
    pasta = info.absolutePath();
    if (!QDir(pasta).exists()) return {};  // made on the first write
  }
  // A file is replaced through a new file beside it: the folder must take one.
  QTemporaryFile teste(QDir(pasta).filePath("trevalin-teste-XXXXXX"));
  if (!teste.open()) return "a pasta " + QDir::toNativeSeparators(pasta) + " não aceita gravação (" + teste.errorString() + ")";
  return {};
}

namespace {
TAcessoArquivosReal gReal;
std::shared_mutex gAcessoLock;
// gAcesso is swapped only under the exclusive lock, while each TAcessoEmUso holds the lock shared;
// so DefinirAcessoArquivos waits for the calls under way.
IAcessoArquivos* gAcesso = &gReal;  // under gAcessoLock
}  // namespace

// The returned guard keeps the shared lock until the end of the full expression that uses it.
TAcessoEmUso AcessoArquivos() { return TAcessoEmUso(gAcessoLock, gAcesso); }
void DefinirAcessoArquivos(IAcessoArquivos* acesso) {
  std::unique_lock l(gAcessoLock);
  gAcesso = acesso ? acesso : &gReal;
}

TIniFile::TIniFile(QString path) : FPath(std::move(path)) {}

TIniFile::TConteudo TIniFile::Carregar() const {
  TConteudo c;
  QByteArray raw;
  bool existe = false;
  QString erro;
  // On a read failure Linhas stays empty and Erro is set. ReadString, Sections and Keys ignore
  // Erro and see an empty file, while WriteString refuses it.
  if (!AcessoArquivos()->Ler(FPath, &raw, &existe, &erro)) {
    c.Erro = "Não foi possível ler " + QDir::toNativeSeparators(FPath) + ": " + erro;
    return c;
  }
  QString text;
  auto utf8 = QStringDecoder(QStringDecoder::Utf8);  // drops a byte order mark
  text = utf8.decode(raw);
  // Invalid UTF-8 anywhere switches the whole file to Latin-1, which decodes any bytes;
  // WriteString later writes the file back in that encoding.
  if (utf8.hasError()) {
    text = QString::fromLatin1(raw);  // files saved by Windows tools
    c.Latin1 = true;
  } else {
    // Bom records the UTF-8 mark the decoder dropped, so WriteString can put it back.
    c.Bom = raw.startsWith("\xEF\xBB\xBF");
  }
  // Only CRLF pairs are joined; a lone CR stays in the line text.
  text.replace("\r\n", "\n");
  c.Linhas = text.split('\n');
  // The final newline leaves one empty last item. Dropping it keeps "A=1\r\n" as one line and an
  // empty file as no lines.
  if (!c.Linhas.isEmpty() && c.Linhas.last().isEmpty()) c.Linhas.removeLast();
  return c;
}

QString TIniFile::ProblemaLeitura() const { return Carregar().Erro; }

QString TIniFile::ProblemaGravacao() const {
  // Read trouble is reported first because WriteString refuses an unreadable file even when the
  // disk would take the write.
  const QString leitura = ProblemaLeitura();
  if (!leitura.isEmpty()) return leitura;
  const QString motivo = AcessoArquivos()->ProblemaGravacao(FPath);
  return motivo.isEmpty() ? QString() : "Não foi possível gravar " + QDir::toNativeSeparators(FPath) + ": " + motivo;
}

QString TIniFile::ReadString(const QString& section, const QString& ident) const {
  bool inSection = false;
  // Repeated sections with the same name are all searched, and the first matching key in file
  // order wins.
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
  // A line break in any part would split the entry into extra lines. A CR in the value is refused
  // too, because the lines are joined with CRLF.
  if (section.contains('\n') || ident.contains('\n') || value.contains('\n') || value.contains('\r'))
    throw TError("Valor inválido para o arquivo INI: quebra de linha em " + section + "/" + ident);
  // The lock spans load to replace, so two writers in this process cannot both load the old lines
  // and lose each other's change.
  QMutexLocker lock(&IniLock());
  const TConteudo conteudo = Carregar();
  // What could not be read is not known: writing would lose it.
  if (!conteudo.Erro.isEmpty()) throw TError(conteudo.Erro + " (o arquivo não foi alterado)");
  QStringList lines = conteudo.Linhas;
  const QString entry = ident + "=" + value;
  // sectionStart is the first header that matches the name, and sectionEnd is the next header
  // after it, or the end of the file.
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
    // A new section is appended after one blank line, unless the file is empty or already ends
    // with a blank line.
    if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines << QString();
    lines << "[" + section + "]" << entry;
  } else {
    // lastKey starts at the header, so a section without keys gets the new entry right after its
    // header. Otherwise the entry goes after the last key line, before any trailing blanks or
    // comments: with [A], K=1, blank, the entry lands at index 2.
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
    QString chave, atual;
    // Stopping when the stored value already matches avoids a rewrite, and with it the line-ending
    // and encoding changes a rewrite makes.
    if (found >= 0 && SplitKey(lines[found], &chave, &atual) && atual == value) return;  // nothing changes
    if (found >= 0)
      lines[found] = entry;
    else
      lines.insert(lastKey + 1, entry);
  }
  // Every write normalizes line endings to CRLF and ends the file with one.
  const QString text = lines.join("\r\n") + "\r\n";
  QByteArray bytes;
  if (conteudo.Latin1) {
    // Each character is checked before toLatin1, which would otherwise turn any character it
    // cannot map into '?' without a word.
    for (const QChar ch : text)
      if (ch.unicode() > 0xFF)
        throw TError("Não foi possível gravar " + QDir::toNativeSeparators(FPath) + ": o valor de " + section + "/" +
                     ident + " não cabe na codificação do arquivo (Latin-1)");
    bytes = text.toLatin1();
  } else {
    bytes = (conteudo.Bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8();
  }
  QString erro;
  if (!AcessoArquivos()->Gravar(FPath, bytes, &erro))
    throw TError("Não foi possível gravar " + QDir::toNativeSeparators(FPath) + ": " + erro);
}

QStringList TIniFile::Sections() const {
  QStringList out;
  // A section that appears twice is listed twice.
  for (const QString& line : ReadLines())
    if (IsSection(line)) out << SectionName(line);
  return out;
}

QStringList TIniFile::Keys(const QString& section) const {
  QStringList out;
  bool inSection = false;
  // Keys come from every section with that name, in file order, with duplicates kept.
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

// The path is taken from the current directory at each call, so changing the directory moves the
// file.
QString CaminhoSetupIni() { return QDir::current().filePath("Setup.ini"); }

QString LerIni(const QString& section, const QString& ident) {
  return TIniFile(CaminhoSetupIni()).ReadString(section, ident);
}

namespace {
std::atomic<TRelatoFalhaIni> gRelatoFalhaIni{nullptr};
}  // namespace

// The function is stored atomically, so GravarIni on another thread sees either the old function
// or the new one.
void DefinirRelatoFalhaIni(TRelatoFalhaIni relato) { gRelatoFalhaIni.store(relato); }

void GravarIni(const QString& section, const QString& ident, const QString& value) {
  try {
    TIniFile(CaminhoSetupIni()).WriteString(section, ident, value);
  } catch (const std::exception& e) {
    // The failure is reported first and then rethrown unchanged for the caller.
    if (const TRelatoFalhaIni relato = gRelatoFalhaIni.load()) relato("Configurações | " + QString::fromUtf8(e.what()));
    throw;
  }
}

bool GravarIniPadrao(const QString& section, const QString& ident, const QString& value, QString* erro) {
  const TIniFile ini(CaminhoSetupIni());
  try {
    // WriteString refuses a file it could not read.
    if (ini.ProblemaLeitura().isEmpty() && !ini.ReadString(section, ident).isEmpty()) return true;
    ini.WriteString(section, ident, value);
    return true;
  } catch (const std::exception& e) {
    if (erro) *erro = QString::fromUtf8(e.what());
    return false;
  }
}

// Case counts here: "s" and "Sim" both read as off.
bool IniHabilitado(const QString& section, const QString& ident) { return LerIni(section, ident) == "S"; }
