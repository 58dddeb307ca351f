#pragma once
// Windows-style INI files: "[SECTION]" headers and "KEY=value" lines.
// Section and key names compare without regard to case, as on Windows; the
// file keeps its order, its comments and the case it was written with.
#include <shared_mutex>
#include <QByteArray>
#include <QString>
#include <QStringList>

class QSaveFile;

// How the settings files reach the disk. The program uses the real files; a
// test puts in one that refuses what a locked-down installation refuses (a
// root user reads and writes any file whatever its permission bits).
class IAcessoArquivos {
public:
  virtual ~IAcessoArquivos() = default;
  // The file's bytes. False, with the reason, when the file exists but cannot
  // be read; a missing file is read as empty (true, *existe false).
  virtual bool Ler(const QString& path, QByteArray* bytes, bool* existe, QString* erro) = 0;
  // Replaces the file whole (its folder made when missing); false, with the
  // reason, when it could not.
  virtual bool Gravar(const QString& path, const QByteArray& bytes, QString* erro) = 0;
  // Why the file (or a new file in the folder path names) could not be
  // written now: a read-only file, a folder that takes no new file. Empty
  // when it can. Writes nothing that stays.
  virtual QString ProblemaGravacao(const QString& path) = 0;
};

// A file is replaced only by a copy written whole: every byte written, the
// copy flushed and its size on disk checked before it takes the old one's
// place. Anything short of that (a full disk) leaves the old file as it was.
class TAcessoArquivosReal : public IAcessoArquivos {
public:
  bool Ler(const QString& path, QByteArray* bytes, bool* existe, QString* erro) override;
  bool Gravar(const QString& path, const QByteArray& bytes, QString* erro) override;
  QString ProblemaGravacao(const QString& path) override;

  // A copy too large to hold whole (open for writing by the caller), written
  // part by part through the same steps: EscreverParte for each part, then
  // ConcluirCopia, which flushes it, checks its size on disk against tamanho
  // (the bytes given) and only then puts it in place. A step that fails drops
  // the copy (the old file stays) and answers false with the reason.
  bool EscreverParte(QSaveFile& copia, const QByteArray& parte, QString* erro);
  bool ConcluirCopia(QSaveFile& copia, qint64 tamanho, QString* erro);

protected:
  // The steps of a replacement that a full disk can fail, one by one, so that
  // a test can fail each as the disk does.
  virtual qint64 Escrever(QSaveFile& copia, const QByteArray& bytes);
  virtual bool Descarregar(QSaveFile& copia);
  virtual bool Confirmar(QSaveFile& copia);
};

// The file access in use, held for one call: a replacement
// (DefinirAcessoArquivos) waits until the calls under way on the one it
// replaces are over. Use it within one expression: AcessoArquivos()->Ler(...).
class TAcessoEmUso {
public:
  // The lock is taken before the access in use is read.
  TAcessoEmUso(std::shared_mutex& lock, IAcessoArquivos* const& emUso) : FLock(lock), FAcesso(*emUso) {}
  IAcessoArquivos* operator->() const { return &FAcesso; }

private:
  std::shared_lock<std::shared_mutex> FLock;
  IAcessoArquivos& FAcesso;
};
TAcessoEmUso AcessoArquivos();
// nullptr puts the real files back.
void DefinirAcessoArquivos(IAcessoArquivos* acesso);

class TIniFile {
public:
  explicit TIniFile(QString path);

  // Empty text when the file, the section or the key is missing.
  QString ReadString(const QString& section, const QString& ident) const;
  // Creates the file, section or key as needed, in the encoding the file was
  // read in (a file that is not valid UTF-8 is Latin-1 and stays so; a
  // UTF-8 file keeps its byte order mark). A key that already holds the
  // value leaves the file untouched. Throws TError when the file cannot be
  // written (the old file stays as it was), when it exists but could not be
  // read (it is never replaced then), or when the value does not fit the
  // file's encoding.
  void WriteString(const QString& section, const QString& ident, const QString& value) const;
  QStringList Sections() const;
  QStringList Keys(const QString& section) const;
  QString Path() const { return FPath; }
  // Why the file that exists cannot be read, naming it; empty when it can be
  // read or is missing.
  QString ProblemaLeitura() const;
  // Why a write would fail now, naming the file: it could not be read, it is
  // read-only, its folder takes no new file. Empty when it can be written.
  QString ProblemaGravacao() const;

private:
  struct TConteudo {
    QStringList Linhas;
    bool Latin1 = false;
    bool Bom = false;
    QString Erro;  // the file exists and could not be read
  };
  TConteudo Carregar() const;
  QStringList ReadLines() const { return Carregar().Linhas; }
  QString FPath;
};

// Setup.ini in the process's current directory.
QString CaminhoSetupIni();
QString LerIni(const QString& section, const QString& ident);
// The operator's change of a value: a failure is reported (DefinirRelatoFalhaIni)
// and thrown (TError) for the caller to show.
void GravarIni(const QString& section, const QString& ident, const QString& value);
// Where GravarIni reports a failed change, as one text: the log puts its row
// writer here when the program loads (core/infra/Log sits above these files
// and reads its settings through them). Without one the failure is only
// thrown. Callable from any thread.
using TRelatoFalhaIni = void (*)(const QString& texto) noexcept;
void DefinirRelatoFalhaIni(TRelatoFalhaIni relato);
// A value the program fills in by itself: written only when the key reads
// empty from a file that could be read. Never throws: false (with the
// reason in erro) when the file could not be written.
bool GravarIniPadrao(const QString& section, const QString& ident, const QString& value, QString* erro = nullptr);
// A switch is on only when its value is exactly "S".
bool IniHabilitado(const QString& section, const QString& ident);
