// SPDX-License-Identifier: GPL-3.0-or-later
#include "Direccion.h"

#include "Parametros.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace {

const QString kOculta = QStringLiteral("***");
const QString kPrefijoSqlite = QStringLiteral("sqlite:");
const QString kPrefijoOdbc = QStringLiteral("odbc:");

QString problemaDeEspera()
{
    return QStringLiteral("la espera debe ser un número entero de segundos entre 1 y %1").arg(kEsperaMaxima);
}

// %XX becomes its byte; a "%" not followed by two hex digits stays as it is, so a
// password written raw keeps its "%".
QString decodificar(const QString &texto)
{
    if (!texto.contains(u'%'))
        return texto;
    const QByteArray utf8 = texto.toUtf8();
    QByteArray salida;
    salida.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '%' && i + 2 < utf8.size() && isxdigit(uchar(utf8[i + 1])) && isxdigit(uchar(utf8[i + 2]))) {
            salida += char(QByteArray::fromHex(utf8.mid(i + 1, 2)).at(0));
            i += 2;
        } else {
            salida += utf8[i];
        }
    }
    return QString::fromUtf8(salida);
}

void anotarClave(Direccion &d, const QString &cruda, const QString &clave)
{
    d.clave = clave;
    for (const QString &forma : {clave, cruda, QString::fromLatin1(QUrl::toPercentEncoding(clave))})
        if (!forma.isEmpty() && !d.clavesOcultas.contains(forma))
            d.clavesOcultas << forma;
}

// host, host:port, [v6]:port, or several of them separated by commas; empty for a
// Unix socket named in the query.
bool esServidor(const QString &texto)
{
    static const QRegularExpression servidor(QStringLiteral("^[A-Za-z0-9._%:\\[\\],-]*$"));
    return servidor.match(texto).hasMatch();
}

void leerPostgres(Direccion &d, const QString &url)
{
    const qsizetype inicio = url.indexOf(QStringLiteral("://")) + 3;
    const QString prefijo = url.left(inicio);
    const QString resto = url.mid(inicio);
    static const QRegularExpression finDeServidor(QStringLiteral("[/?]"));

    // The user part runs to the last "@" that a server name follows; a raw "@", "/",
    // "#" or "?" in the password is then taken as part of it. The user name itself
    // holds none of "/?#", which keeps an "@" in the query out of it.
    qsizetype arroba = -1;
    for (qsizetype i = resto.lastIndexOf(u'@'); i >= 0; i = i > 0 ? resto.lastIndexOf(u'@', i - 1) : -1) {
        qsizetype fin = resto.indexOf(finDeServidor, i + 1);
        if (fin < 0)
            fin = resto.size();
        static const QRegularExpression nombreDeUsuario(QStringLiteral("^[^:/?#]*(:|$)"));
        if (esServidor(resto.mid(i + 1, fin - i - 1)) && nombreDeUsuario.match(resto.left(i)).hasMatch()) {
            arroba = i;
            break;
        }
    }
    if (arroba < 0 && resto.left(resto.indexOf(finDeServidor)).contains(u'@')) {
        d.problema = QStringLiteral("no se reconoce el nombre del servidor después de la «@»");
        d.visible = prefijo + QStringLiteral("…");
        // Without knowing where the user part ends, all of it is kept out of texts.
        d.clavesOcultas << resto;
        return;
    }

    QString visible = prefijo;
    if (arroba >= 0) {
        const QString usuario = resto.left(arroba);
        const qsizetype dosPuntos = usuario.indexOf(u':');
        d.usuario = decodificar(usuario.left(dosPuntos));
        if (dosPuntos >= 0) {
            const QString cruda = usuario.mid(dosPuntos + 1);
            anotarClave(d, cruda, decodificar(cruda));
        }
        visible += usuario.left(dosPuntos) + (dosPuntos >= 0 ? u':' + kOculta : QString()) + u'@';
    }

    const QString tras = resto.mid(arroba + 1);
    qsizetype finServidor = tras.indexOf(finDeServidor);
    if (finServidor < 0)
        finServidor = tras.size();
    const QString servidor = tras.left(finServidor);
    visible += servidor;
    static const QRegularExpression conPuerto(QStringLiteral("^(\\[[^\\]]*\\]|[^:\\[\\]]*)(?::([^:]*))?$"));
    const auto partes = conPuerto.match(servidor);
    if (!partes.hasMatch()) {
        d.problema = QStringLiteral("el servidor «%1» no tiene la forma equipo:puerto").arg(servidor);
    } else {
        d.host = decodificar(partes.captured(1));
        if (d.host.startsWith(u'[') && d.host.endsWith(u']'))
            d.host = d.host.mid(1, d.host.size() - 2);
        if (!partes.captured(2).isEmpty()) {
            bool numero = false;
            d.puerto = partes.captured(2).toInt(&numero);
            if (!numero || d.puerto <= 0 || d.puerto > 65535)
                d.problema = QStringLiteral("el puerto «%1» no es un número de puerto").arg(partes.captured(2));
        }
    }

    QString camino = tras.mid(finServidor);
    const qsizetype pregunta = camino.indexOf(u'?');
    const QString consulta = pregunta >= 0 ? camino.mid(pregunta + 1) : QString();
    camino = camino.left(pregunta);
    d.base = decodificar(camino.mid(1));
    visible += camino;

    QStringList visibles;
    for (const QString &item : consulta.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype igual = item.indexOf(u'=');
        const QString clave = decodificar(item.left(igual));
        const QString valor = igual >= 0 ? decodificar(item.mid(igual + 1)) : QString();
        if (clave == QLatin1String("password")) {
            anotarClave(d, item.mid(igual + 1), valor);
            visibles << QStringLiteral("password=") + kOculta;
            continue;
        }
        if (clave == QLatin1String("espera")) {
            d.espera = leerEspera(valor);
            if (d.espera == 0)
                d.problema = problemaDeEspera();
            continue;
        }
        visibles << item;
        if (clave == QLatin1String("host"))
            d.host = valor;
        else if (clave == QLatin1String("port"))
            d.puerto = valor.toInt();
        else if (clave == QLatin1String("user"))
            d.usuario = valor;
        else if (clave == QLatin1String("dbname"))
            d.base = valor;
        else
            d.opciones.append({clave, valor});
    }
    if (!visibles.isEmpty())
        visible += u'?' + visibles.join(u'&');
    d.visible = visible;
}

// Key=value pairs separated by ";"; a value in braces may hold ";" and writes "}" as "}}".
void leerOdbc(Direccion &d, const QString &url)
{
    const QString texto = url.mid(kPrefijoOdbc.size());
    QStringList visibles;
    QStringList paraElDriver;
    qsizetype i = 0;
    while (i < texto.size()) {
        qsizetype igual = texto.indexOf(u'=', i);
        qsizetype puntoYComa = texto.indexOf(u';', i);
        if (igual < 0 || (puntoYComa >= 0 && puntoYComa < igual)) {
            // A piece without "=": kept as it is (a data source's bare name, say).
            const qsizetype fin = puntoYComa < 0 ? texto.size() : puntoYComa;
            const QString pieza = texto.mid(i, fin - i);
            if (!pieza.trimmed().isEmpty()) {
                visibles << pieza;
                paraElDriver << pieza;
            }
            i = fin + 1;
            continue;
        }
        const QString clave = texto.mid(i, igual - i).trimmed();
        qsizetype j = igual + 1;
        while (j < texto.size() && texto[j] == u' ')
            ++j;
        QString valor;
        qsizetype fin;
        if (j < texto.size() && texto[j] == u'{') {
            qsizetype k = j + 1;
            for (;; ++k) {
                if (k >= texto.size()) {
                    d.problema = QStringLiteral("el valor de «%1» abre una llave «{» que no se cierra").arg(clave);
                    d.clavesOcultas << texto.mid(j);
                    visibles << clave + u'=' + kOculta;
                    d.visible = kPrefijoOdbc + visibles.join(u';');
                    return;
                }
                if (texto[k] == u'}') {
                    if (k + 1 < texto.size() && texto[k + 1] == u'}') {
                        valor += u'}';
                        ++k;
                        continue;
                    }
                    break;
                }
                valor += texto[k];
            }
            fin = texto.indexOf(u';', k + 1);
            if (fin < 0)
                fin = texto.size();
        } else {
            fin = puntoYComa < 0 ? texto.size() : puntoYComa;
            valor = texto.mid(j, fin - j).trimmed();
        }
        const QString escrito = texto.mid(igual + 1, fin - igual - 1).trimmed();
        i = fin + 1;

        if (clave.compare(QLatin1String("espera"), Qt::CaseInsensitive) == 0) {
            d.espera = leerEspera(valor);
            if (d.espera == 0)
                d.problema = problemaDeEspera();
            continue;
        }
        paraElDriver << clave + u'=' + escrito;
        if (clave.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0
            || clave.compare(QLatin1String("PASSWORD"), Qt::CaseInsensitive) == 0) {
            anotarClave(d, escrito, valor);
            if (escrito.startsWith(u'{'))
                anotarClave(d, escrito.mid(1, escrito.size() - 2), valor);
            visibles << clave + u'=' + kOculta;
        } else {
            visibles << clave + u'=' + escrito;
        }
    }
    d.visible = kPrefijoOdbc + visibles.join(u';');
    d.cadena = paraElDriver.join(u';');
    if (d.cadena.trimmed().isEmpty())
        d.problema = QStringLiteral("no indica ningún origen de datos");
}

void leerSqlite(Direccion &d, const QString &url)
{
    QString ruta = url.mid(kPrefijoSqlite.size());
    static const QRegularExpression espera(QStringLiteral("\\?espera=([^?]*)$"));
    if (const auto m = espera.match(ruta); m.hasMatch()) {
        d.espera = leerEspera(m.captured(1));
        if (d.espera == 0)
            d.problema = problemaDeEspera();
        ruta.truncate(m.capturedStart());
    }
    if (ruta == QStringLiteral("~") || ruta.startsWith(QStringLiteral("~/")))
        ruta = QDir::homePath() + ruta.mid(1);
    d.ruta = ruta;
    d.visible = url;
    if (ruta.isEmpty())
        d.problema = QStringLiteral("no indica ningún archivo");
}

} // namespace

Direccion leerDireccion(const QString &url)
{
    Direccion d;
    if (url.startsWith(kPrefijoSqlite)) {
        d.forma = Direccion::Forma::Sqlite;
        leerSqlite(d, url);
    } else if (url.startsWith(QStringLiteral("postgresql://")) || url.startsWith(QStringLiteral("postgres://"))) {
        d.forma = Direccion::Forma::Postgres;
        leerPostgres(d, url);
    } else if (url.startsWith(kPrefijoOdbc)) {
        d.forma = Direccion::Forma::Odbc;
        leerOdbc(d, url);
    } else {
        // Any other scheme://user:password@host: only the scheme and what follows the
        // last "@" are shown.
        static const QRegularExpression autoridad(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://)(.*)@([^@]*)$"));
        if (const auto m = autoridad.match(url); m.hasMatch()) {
            const QString usuario = m.captured(2);
            const qsizetype dosPuntos = usuario.indexOf(u':');
            d.visible = m.captured(1) + usuario.left(dosPuntos) + (dosPuntos >= 0 ? u':' + kOculta : QString()) + u'@'
                + m.captured(3);
            if (dosPuntos >= 0)
                anotarClave(d, usuario.mid(dosPuntos + 1), decodificar(usuario.mid(dosPuntos + 1)));
        } else {
            d.visible = url;
        }
        d.problema = QStringLiteral("no es de una forma conocida (sqlite:, postgresql:// u odbc:)");
    }
    return d;
}

QString urlSinClave(const QString &url) { return leerDireccion(url).visible; }

QString sinClaves(QString texto, const QStringList &clavesOcultas)
{
    QStringList claves = clavesOcultas;
    // The longest first, so that a spelling that holds another is replaced whole.
    std::sort(claves.begin(), claves.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &clave : claves) {
        if (clave.size() >= 4)
            texto.replace(clave, kOculta);
        else if (!clave.isEmpty() && texto.contains(clave))
            return {};
    }
    return texto;
}
