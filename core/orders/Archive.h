#pragma once
// The archive of finished and old orders: an order's header, items and
// payments move from the live order tables (ifoodmovimento,
// ifooddetmovimento, ifoodpagamentos) into their archives (the same names
// with "am") in one transaction keyed by the order's COD. The status monitor
// archives closed orders with it; LimparPedidosAntigos archives the orders
// that nothing else will ever finish.
#include "core/infra/Connection.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>

struct TResultadoArquivo {
  enum TSituacao {
    Arquivado,    // moved: the live rows are gone, the archive holds them
    Inexistente,  // no live header with that COD (already moved by someone else)
    Falhou        // nothing moved; Tabela and Verificacao say which copy failed
  };
  TSituacao Situacao = Inexistente;
  QString CodPedido;
  QString Plataforma;
  QString IdPedido;
  // True when the header was copied by this call (false when the archive
  // already held it from an earlier, interrupted run).
  bool CabecalhoCopiado = false;
  int ItensCopiados = 0;
  int PagamentosCopiados = 0;
  // On failure: the live table whose copy could not be confirmed
  // ("ifoodmovimento", "ifooddetmovimento" or "ifoodpagamentos") and the
  // check statement as it may be logged.
  QString Tabela;
  QString Verificacao;
  // On success: the three deletions as they may be logged (header, items,
  // payments).
  QStringList Exclusoes;
};

// Moves orders into the archive on the caller's connection. The column lists
// are the columns that both the live table and its archive hold (TAXAS, for
// one, stays behind); they are read once per object.
class TArquivoPedidos {
public:
  explicit TArquivoPedidos(TDbConnection& conn);
  // One order, in one transaction: the header (unless the archive already
  // holds this very order), every item and payment not archived yet, a check
  // that the archive now holds each of the order's rows, then the deletion of
  // the live rows. A header COD in the archive that belongs to another order,
  // or a row whose copy cannot be confirmed, leaves everything as it was.
  // Database errors roll back and propagate.
  TResultadoArquivo Arquivar(int codMov);

private:
  // Reads the column lists of the three tables (no statement after the first call).
  void LerColunas();
  // The steps of Arquivar, inside its transaction; false when the copy
  // cannot be confirmed (nothing is rolled back here).
  bool CopiarCabecalho(int codMov, const QVariant& codPedido, TResultadoArquivo& r);
  bool CopiarFilhas(int codMov, const QString& tabela, int& copiados, QVariantList& cods);
  const QStringList& Colunas(const QString& tabela);
  QString ListaColunas(const QString& tabela, const QString& alias = {});
  TDbConnection& FConn;
  std::map<QString, QStringList> FColunas;
};

// The log text of a failed archive copy: prefix ("Monitor de Pedidos",
// "Limpar Pedidos Antigos"), which copy failed, and the check statement. The
// status monitor's texts for the items and payments end their sentence with a
// blank (espacoFinal).
QString TextoFalhaArquivo(const QString& prefixo, int codMov, const TResultadoArquivo& r, bool espacoFinal = false);

// Archives every order that no other step will finish (STATUS 'C', 'R',
// 'CANSOLICITADO', 'CANNAOREALIZADO' or NULL) dated before the start of the
// day two days ago, but only when the PC clock agrees with internet time
// (GetTimeWeb) to within 6 minutes; otherwise it only logs the difference.
// One order that fails is logged and the next one goes on. Runs on the
// calling thread (a worker) on a connection from banco; timeoutHoraMs bounds
// the time query.
void LimparPedidosAntigos(int timeoutHoraMs, IConnectionFactory& banco);
