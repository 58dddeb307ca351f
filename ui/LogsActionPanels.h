#pragma once
// The logs window's action panels: single platform operations started by
// hand (a status action for one order, a token request, a listing, the
// download of one order, a test request). Each control calls one operation
// through the hooks the main window sets; every call runs on a worker and its
// button waits for it.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TfrmLogs;

struct TAcoesLogs {
  // A word the operator sends by hand on an order, as its code declares it
  // (TPlatformRegistry::AcaoManual).
  std::function<void(const QString& plataforma, const QString& acao, const QString& codPedido)> Acao;
  std::function<void(const QString& plataforma)> Polling;
  std::function<void(const QString& plataforma)> Token;
  // The legacy Delivery Direto order service's processing confirmation.
  std::function<void(const QString& acao, const QString& codPedido)> DeliveryDiretoAcoes;
  // Downloads one Meu Pedido order's JSON.
  std::function<void(const QString& codPedido)> GetJsonPedidoMP;
  // Runs the Delivery Much test request; returns the JSON found at the root element.
  std::function<QString(const QString& raiz)> TesteDM;
  // An entry of lsGeral: whether it exists and its value.
  std::function<bool(const QString& nome, QString& valor)> Geral;
};

class TPaineisAcoesLogs : public QObject {
  Q_OBJECT
public:
  TPaineisAcoesLogs(TfrmLogs* logs, TAcoesLogs acoes);

  // Whether a call started here is still running.
  bool Ocupado() const { return FOcupado > 0; }

  QComboBox *cbAcaoIF = nullptr, *cbAcaoDD = nullptr, *cbAcoesUE = nullptr, *cbAcoesMP = nullptr,
            *cbAcaoAF = nullptr, *cbAcaoAA = nullptr, *cbAcoesAD = nullptr, *cbAcaoVS = nullptr;
  QLineEdit *edCodPedidoIF = nullptr, *edCodPedidoDD = nullptr, *edCodPedidoMP = nullptr, *edCodPedidoAF = nullptr,
            *edCodPedidoAA = nullptr, *edCodPedidoAD = nullptr, *edCodPedidoVS = nullptr, *edCodPedidoUE = nullptr,
            *Edit1 = nullptr;
  // The Delivery Much test request's rows.
  QTableWidget* gridTesteDM = nullptr;
  QPushButton *btConfirmarStatusIF = nullptr, *Button13 = nullptr, *Button2 = nullptr, *btListaPedidosDM = nullptr,
              *btTokenDM = nullptr, *Button3 = nullptr, *Button4 = nullptr, *Button1 = nullptr, *Button7 = nullptr,
              *Button9 = nullptr, *Button11 = nullptr, *Button10 = nullptr, *Button12 = nullptr,
              *btConfirmaAF = nullptr, *Button8 = nullptr, *Button15 = nullptr, *Button14 = nullptr,
              *Button5 = nullptr, *Button6 = nullptr;

  void btConfirmarStatusIFClick();
  void GridPollingCellClick();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button9Click();
  void Button10Click();
  void Button12Click();
  void btConfirmaAFClick();
  void Button15Click();
  void Button14Click();
  // Fills the test grid from the test request's reply (JSON text).
  void MostrarTesteDM(const QString& resposta);

private:
  // One panel per platform page of the logs window, built when the window has it.
  void CriarPainelIF(QWidget* p, const QString& codigo);
  void CriarPainelAA(QWidget* p, const QString& codigo);
  void CriarPainelDD(QWidget* p, const QString& codigo);
  void CriarPainelDM(QWidget* p, const QString& codigo);
  void CriarPainelUE(QWidget* p, const QString& codigo);
  void CriarPainelMP(QWidget* p, const QString& codigo);
  void CriarPainelAD(QWidget* p, const QString& codigo);
  void CriarPainelAF(QWidget* p, const QString& codigo);
  void CriarPainelVS(QWidget* p, const QString& codigo);
  // The code a tab's row sends its words to, the choices it offers, and the
  // word a choice sends, as the codes declare them (TAbaLogs).
  QString Destino(const QString& codigo) const;
  QStringList Escolhas(const QString& codigo) const;
  QString PalavraEnviada(const QString& destino, const QString& escolha) const;
  void EmSegundoPlano(QPushButton* bt, std::function<void()> trabalho, std::function<void()> fim = {});
  TfrmLogs* FLogs;
  TAcoesLogs FAcoes;
  QString FRaizDM;
  QString FDestinoIF, FDestinoAA, FDestinoMP, FDestinoAD, FDestinoAF, FDestinoVS;
  QString FListaAD, FListaAF;  // the codes the list buttons poll
  int FOcupado = 0;
};
