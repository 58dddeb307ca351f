/*
 * Gives tests a file-access layer that refuses reads and writes of listed paths, or of files
 * directly inside listed folders, and passes everything else to TAcessoArquivosReal. It can also
 * make one step of a QSaveFile replacement fail on demand: the write, the flush or the commit.
 * Limpos turns the lists into absolute, cleaned paths once, and each call cleans its own path the
 * same way so the two compare equal. Construction registers the object through
 * DefinirAcessoArquivos and rebuilds the installation values so they are read through it.
 * Destruction unregisters it and rebuilds them again.
 */
#include "support/ArquivosRecusados.h"

#include "core/infra/EmUso.h"
#include "core/infra/Installation.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {
// Paths become absolute and cleaned, so "dir/../a.ini" and the absolute ".../a.ini" compare equal.
// Relative paths resolve against the working directory at construction.
QStringList Limpos(const QStringList& caminhos) {
  QStringList out;
  for (const QString& c : caminhos) out << QDir::cleanPath(QFileInfo(c).absoluteFilePath());
  return out;
}
}  // namespace

TArquivosRecusados::TArquivosRecusados(QStringList semLeitura, QStringList semGravacao)
    : FSemLeitura(Limpos(semLeitura)), FSemGravacao(Limpos(semGravacao)) {
  DefinirAcessoArquivos(this);
  // Instalacao.ini is read again through the refusals.
  TEmUso<TValoresInstalacao>::Usar(std::make_shared<TValoresInstalacao>());
}

TArquivosRecusados::~TArquivosRecusados() {
  // Unregistering first means the rebuilt installation values come from the real files, not
  // through the refusals of an object that is going away.
  DefinirAcessoArquivos(nullptr);
  TEmUso<TValoresInstalacao>::Usar(std::make_shared<TValoresInstalacao>());
}

bool TArquivosRecusados::Contem(const QStringList& caminhos, const QString& path) {
  const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  const QString pasta = QFileInfo(p).absolutePath();
  return caminhos.contains(p) || caminhos.contains(pasta);
}

bool TArquivosRecusados::Ler(const QString& path, QByteArray* bytes, bool* existe, QString* erro) {
  // A refused read of a file that does not exist falls through to the real read, so the caller
  // sees it as missing rather than refused.
  if (Contem(FSemLeitura, path) && QFileInfo::exists(path)) {
    bytes->clear();
    *existe = true;
    *erro = "Permission denied";
    return false;
  }
  return TAcessoArquivosReal::Ler(path, bytes, existe, erro);
}

bool TArquivosRecusados::Gravar(const QString& path, const QByteArray& bytes, QString* erro) {
  if (Contem(FSemGravacao, path)) {
    *erro = "Permission denied";
    return false;
  }
  return TAcessoArquivosReal::Gravar(path, bytes, erro);
}

QString TArquivosRecusados::ProblemaGravacao(const QString& path) {
  const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  // The message depends on what matched: a listed folder itself, a listed file, or the folder that
  // holds the file.
  if (FSemGravacao.contains(p))
    return QFileInfo(p).isDir() ? "a pasta " + QDir::toNativeSeparators(p) + " não aceita gravação (Permission denied)"
                                : "o arquivo é somente leitura";
  if (FSemGravacao.contains(QFileInfo(p).absolutePath()))
    return "a pasta " + QDir::toNativeSeparators(QFileInfo(p).absolutePath()) + " não aceita gravação (Permission denied)";
  return TAcessoArquivosReal::ProblemaGravacao(path);
}

qint64 TArquivosRecusados::Escrever(QSaveFile& copia, const QByteArray& bytes) {
  switch (FFalha) {
    case TFalha::Escrita:
      return -1;
    case TFalha::EscritaCurta:
      // Half is written and that count returned, e.g. 10 bytes gives 5 written and 5 returned.
      return copia.write(bytes.left(bytes.size() / 2));
    case TFalha::EscritaPerdida:
      // The full size is reported, though the copy holds only half.
      copia.write(bytes.left(bytes.size() / 2));
      return bytes.size();
    default:
      return TAcessoArquivosReal::Escrever(copia, bytes);
  }
}

bool TArquivosRecusados::Descarregar(QSaveFile& copia) {
  if (FFalha == TFalha::Descarga) return false;
  return TAcessoArquivosReal::Descarregar(copia);
}

bool TArquivosRecusados::Confirmar(QSaveFile& copia) {
  if (FFalha != TFalha::Confirmacao) return TAcessoArquivosReal::Confirmar(copia);
  // Cancelling first makes commit discard the temporary copy and leave the target file untouched.
  copia.cancelWriting();  // the commit that fails drops the copy, as a refused rename does
  copia.commit();
  return false;
}
