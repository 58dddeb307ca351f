#pragma once
// Settings files as a locked-down installation has them. A root user reads
// and writes any file whatever its permission bits, so tests refuse the
// reads or writes here instead: a path named is refused, and a folder named
// refuses every file in it. Everything else reaches the real files. The
// refusals are in place for the object's life. FalharGravacao makes every
// replacement fail at one step, as a full disk does, whatever the path.
#include "core/infra/IniFile.h"

#include <QStringList>

class TArquivosRecusados : public TAcessoArquivosReal {
public:
  TArquivosRecusados(QStringList semLeitura, QStringList semGravacao);
  ~TArquivosRecusados() override;
  TArquivosRecusados(const TArquivosRecusados&) = delete;
  TArquivosRecusados& operator=(const TArquivosRecusados&) = delete;

  // Where a full disk stops a replacement.
  enum class TFalha {
    Nenhuma,
    Escrita,         // the write is refused
    EscritaCurta,    // the write takes only part of the bytes and says so
    EscritaPerdida,  // the write says it took everything; the copy holds part
    Descarga,        // the flush of the buffered bytes fails
    Confirmacao,     // the copy is whole but cannot take the old file's place
  };
  void FalharGravacao(TFalha falha) { FFalha = falha; }

  bool Ler(const QString& path, QByteArray* bytes, bool* existe, QString* erro) override;
  bool Gravar(const QString& path, const QByteArray& bytes, QString* erro) override;
  QString ProblemaGravacao(const QString& path) override;

protected:
  qint64 Escrever(QSaveFile& copia, const QByteArray& bytes) override;
  bool Descarregar(QSaveFile& copia) override;
  bool Confirmar(QSaveFile& copia) override;

private:
  static bool Contem(const QStringList& caminhos, const QString& path);
  const QStringList FSemLeitura, FSemGravacao;
  TFalha FFalha = TFalha::Nenhuma;
};
