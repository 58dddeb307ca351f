#pragma once
// Settings files as a locked-down installation has them. A root user reads
// and writes any file whatever its permission bits, so tests refuse the
// reads or writes here instead: a path named is refused, and a folder named
// refuses every file in it. Everything else reaches the real files. The
// refusals are in place for the object's life.
#include "core/infra/IniFile.h"

#include <QStringList>

class TArquivosRecusados : public TAcessoArquivosReal {
public:
  TArquivosRecusados(QStringList semLeitura, QStringList semGravacao);
  ~TArquivosRecusados() override;
  TArquivosRecusados(const TArquivosRecusados&) = delete;
  TArquivosRecusados& operator=(const TArquivosRecusados&) = delete;

  bool Ler(const QString& path, QByteArray* bytes, bool* existe, QString* erro) override;
  bool Gravar(const QString& path, const QByteArray& bytes, QString* erro) override;
  QString ProblemaGravacao(const QString& path) override;

private:
  static bool Contem(const QStringList& caminhos, const QString& path);
  const QStringList FSemLeitura, FSemGravacao;
};
