#pragma once
// The logs window's action panels: single platform operations started by
// hand (a status action for one order, a token request, a listing, the
// download of one order, a test request). Each control calls one operation
// through the hooks the main window sets; every call runs on a worker and its
// button waits for it.
#include "core/app/Platforms.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TfrmLogs;

struct TAcoesLogs {
  // A word the operator sends by hand on an order, as its code declares it
  // (TPlatformRegistry::AcaoManual).
  // Returns the marketplace's answer, shown under the row.
  std::function<TResultadoAcao(const QString& plataforma, const QString& acao, const QString& codPedido)> Acao;
  std::function<void(const QString& plataforma)> Polling;
  std::function<void(const QString& plataforma)> Token;
  // The calls below go to the code of the tab whose row holds the control.
  // The legacy order service's processing words (a row control that
  // declares TFuncaoControleLogs::AcoesServicoLegado).
  // True when the service took it.
  std::function<bool(const QString& plataforma, const QString& acao, const QString& codPedido)> AcoesServicoLegado;
  // Downloads one order's JSON (TFuncaoControleLogs::BuscarJson).
  std::function<void(const QString& plataforma, const QString& codPedido)> BuscarJson;
  // Runs the test request (TFuncaoControleLogs::ExecutarTeste); returns the
  // JSON found at the root element.
  std::function<QString(const QString& plataforma, const QString& raiz)> ExecutarTeste;
  // An entry of lsGeral: whether it exists and its value.
  std::function<bool(const QString& nome, QString& valor)> Geral;
  // Asked before a word goes to an order (its text names the word, the order
  // and the marketplace); true for "Sim". "Não" is the default answer.
  // Without one a plain question over the logs window asks.
  std::function<bool(const QString& pergunta)> Confirmar;
};

// Builds every tab's action row from what its code declares (TAbaLogs::Acoes)
// with one builder; a control's handler follows from what it does
// (TFuncaoControleLogs), never from the code.
class TPaineisAcoesLogs : public QObject {
  Q_OBJECT
public:
  TPaineisAcoesLogs(TfrmLogs* logs, TAcoesLogs acoes);

  // Whether a call started here is still running.
  bool Ocupado() const { return FOcupado > 0; }

  // A control of the built rows by its object name, as its code declares it
  // (TLinhaAcoesLogs); null when no row has it (or it is not a T).
  template <class T = QWidget>
  T* Controle(const QString& nome) const {
    return qobject_cast<T*>(FControles.value(nome));
  }

  // A click on an events grid: each row that reads its order from its
  // events grid takes it from that grid's current row.
  void GridPollingCellClick();
  // The last answer shown under a code's row (empty: none yet).
  QString Resposta(const QString& codigo) const;

private:
  // What one built row reads when its controls are used.
  struct TLinha {
    QString Codigo;  // the tab's code, the one marketplace its words go to
    QComboBox* Escolhas = nullptr;
    QLineEdit* Pedido = nullptr;
    QLineEdit* Raiz = nullptr;  // the test request's element
    QString RaizDefinida;
    QTableWidget* Eventos = nullptr;
    int ColunaPedidoEventos = -1;
    class QLabel* Resposta = nullptr;  // what the last word got back
  };
  void CriarLinha(QWidget* painel, const QString& codigo, const TLinhaAcoesLogs& declarada);
  QWidget* CriarControle(QWidget* painel, const TControleLogs& c, int linha);
  void Acionar(QPushButton* bt, const TControleLogs& c, TLinha& linha);
  // The choices a tab's row offers and the word a choice sends, as its code
  // declares them (TAbaLogs).
  QStringList Escolhas(const QString& codigo) const;
  // Asks before word goes to the row's order; false: not sent (no order
  // typed, or answered "Não").
  bool PerguntarEnvio(TLinha& linha, const QString& escolha);
  void PreencherPedido(const TLinha& linha);
  QString PalavraEnviada(const QString& codigo, const QString& escolha) const;
  QString PedidoDe(const TLinha& linha) const;
  // Fills a test grid from the test request's reply (JSON text): the grid's
  // declared columns first, then whatever else the reply brings.
  void MostrarTeste(QTableWidget* grade, const QString& codigo, const QString& resposta);
  void EmSegundoPlano(QPushButton* bt, std::function<void()> trabalho, std::function<void()> fim = {});
  TfrmLogs* FLogs;
  TAcoesLogs FAcoes;
  std::vector<TLinha> FLinhas;
  QHash<QString, QWidget*> FControles;  // object name -> control
  int FOcupado = 0;
};
