/*
 * Holds the tool's interface texts as constant rows with one text per language, and two helpers
 * for using them. The place of a text in its row decides its language, so a text may be reworded
 * but not moved, and a new language needs an entry in each row. Rows with %d or %s are format
 * strings, so their placeholders must agree in kind, number and order across the languages.
 * LangFromIndex guards the step from a plain number to a language, ToDisplayText evens out line
 * breaks, and kLngRows gives access to the rows by number.
 */
#include "support_tool/texts.h"

namespace qel {

// Both ends are checked before the cast, so a stray index cannot become a language without a
// column. Index 2 gives German, while -1 or kLangCount falls back to English.
E_Lang LangFromIndex(int index) {
  return index >= 0 && index < kLangCount ? static_cast<E_Lang>(index) : E_Lang::Lng_En;
}

// Turns CR LF pairs and lone CRs into LF and keeps a lone LF. "a\r\n\r\nb" becomes "a\n\nb", so
// blank lines survive, and "a\rb" becomes "a\nb".
std::string ToDisplayText(std::string_view text) {
  std::string out;
  // The result is never longer than the input, so this one reservation is enough.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Comparing single bytes is sound for UTF-8, where no byte of a multi-byte character equals
    // CR.
    if (text[i] == '\r') {
      out += '\n';
      // Skips the LF of a pair, which would otherwise be copied as a second line break. The bound
      // is tested first, so a CR at the very end reads nothing past the text.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Order of every row: English, French, German, Spanish, Italian.

const TLngText lng_code = {"En", "Fr", "De", "Es", "It"};

// The text explains the mark "*", so the mark on the fields and the one here have to change
// together.
const TLngText lng_required_info = {"* = required information", "* = champ requis", "* = erforderliche Angabe",
                                    "* = información requerida", "* = informazioni richieste"};

// The colon belongs to the text in this and the other label rows, because French sets a space
// before it and the other languages do not. Code that shows a label must not add a colon of its
// own.
const TLngText lng_language_label = {"Language:", "Langue :", "Sprache:", "Lengua:", "Lingua:"};

// The hint rows are whole phrases without a closing full stop, unlike the error messages further
// down; a new hint should keep to that.
const TLngText lng_language_hint = {
    "We accept inquiries in the languages available here", "Nous acceptons les demandes en langues disponibles ici",
    "Wir akzeptieren Anfragen in den hier verfügbaren Sprachen", "Aceptamos peticiones en las idiomas disponibles aquí",
    "Accettiamo le inchieste nelle lingue disponibili qui"};

const TLngText lng_product_label = {"Product:", "Produit :", "Produkt:", "Producto:", "Prodotto:"};

const TLngText lng_product_hint = {
    "Please select the concerned product", "Choisir le produit concerné", "Bitte wählen Sie das betroffene Produkt",
    "Seleccionar por favor el producto en cuestión", "Selezionare prego il prodotto interessato"};

// An entry to be shown among product names, so it carries no colon or other punctuation.
const TLngText lng_other_product = {"Other product", "Autre produit", "Anderes Produkt", "Otro producto",
                                    "Altro prodotto"};

const TLngText lng_product_name_hint = {
    "Please enter the product name", "Saisissez le nom du produit", "Bitte geben Sie den Produktnamen ein",
    "Entrar por favor el nombre del producto", "Immettere prego il nome del prodotto"};

// Lengths differ much between languages: "Full Name:" has 10 characters and "Vollständiger Name:"
// has 19. The latter takes 20 bytes in UTF-8, so a byte count is no measure of the width needed.
const TLngText lng_fullname_label = {
    "Full Name:", "Nom complet :", "Vollständiger Name:", "Nombre completo:", "Nome completo:"};

const TLngText lng_fullname_hint = {"Please enter your full name", "Saisissez votre nom et prénom",
                                    "Bitte geben Sie Ihren vollständigen Namen ein",
                                    "Entrar por favor tu nombre completo", "Immettere prego il suo nome completo"};

const TLngText lng_email_label = {
    "Email Address:", "Adresse email :", "Emailadresse:", "Dirección de email:", "Indirizzo email:"};

// Tells the user why the address is asked for; a shorter wording should keep that reason.
const TLngText lng_email_hint = {"Please enter your email address to receive a response",
                                 "Saisissez votre email pour recevoir une réponse",
                                 "Bitte geben Sie Ihre Emailadresse ein, um eine Antwort zu erhalten",
                                 "Entrar por favor tu direcion email para recibir una respuesta",
                                 "Immettere prego il vostro indirizzo email per ricevere una risposta"};

const TLngText lng_message_label = {"Your Message:", "Votre message :", "Ihre Nachricht:", "Su mensaje:", "Messaggio:"};

// The one %d takes an int, the number of characters left: 120 gives "(120 chars left)". The
// parentheses are part of the text.
const TLngText lng_chars_left = {"(%d chars left)", "(%d characteres restants)", "(%d Zeichen übrig)",
                                 "(%d caracteres dejados)", "(%d caratteri lasciati)"};

const TLngText lng_message_hint = {"Please enter your message here", "Entrez votre message ici",
                                   "Bitte geben Sie hier Ihre Nachricht ein", "Escribir por favor tu mensage aqui",
                                   "Immettere prego il suo messagio qui"};

// Neighbouring literals are joined by the compiler, and only a comma ends a language's text. A
// comma lost between two languages would merge them and move the later ones a column forward,
// without a compile error. The space at the end of a piece keeps the words apart at the seam.
const TLngText lng_firewall_note = {
    "Note: Depending on your local firewall settings you might need to grant this program "
    "access to the internet.",
    "Remarque : selon les paramètres de votre pare-feu local, vous devrez peut-être autoriser "
    "ce programme à accéder à Internet.",
    "Hinweis: Abhängig von den Einstellungen Ihrer lokalen Firewall müssen Sie diesem Programm "
    "eventuell den Zugriff auf das Internet erlauben.",
    "Nota: según la configuración de su cortafuegos local, es posible que deba permitir a este "
    "programa el acceso a Internet.",
    "Nota: a seconda delle impostazioni del firewall locale, potrebbe essere necessario "
    "consentire a questo programma l'accesso a Internet."};

const TLngText lng_which_information = {"Which information will be transmitted?", "Quelle information sera transmise ?",
                                        "Welche Informationen werden übertragen?", "Que informacion sera trasmitida?",
                                        "Quali informazioni saranno trasmesse?"};

// Button texts range from 4 characters in English to 9 in Italian, so a button sized for "Send" is
// too narrow for "Trasmetta".
const TLngText lng_send = {"Send", "Envoyer", "Senden", "Envíe", "Trasmetta"};

const TLngText lng_close = {"Close", "Fermer", "Schließen", "Cerrar", "Chiudi"};

// Names no field, so the same text serves whichever required field is empty.
const TLngText lng_fill_required_fields = {"Please fill in all required fields.", "Renseignez tous les champs.",
                                           "Bitte füllen Sie alle benötigten Felder aus.",
                                           "Completar por favor todos los campos requeridos.",
                                           "Riempire prego tutti i campi richiesti."};

// English and Spanish share the same word here, so a language cannot be told from a shown text; it
// has to be kept as an E_Lang.
const TLngText lng_error = {"Error", "Erreur", "Fehler", "Error", "Errore"};

const TLngText lng_invalid_email = {"The entered email address is invalid.", "L'adresse email est invalide.",
                                    "Die eingegebene Emailadresse ist ungültig.",
                                    "La direccion email entrada no es valida.", "Il indirizzo email è invalido."};

// Every language names the button "OK", so the box that shows this text needs a button with
// exactly that caption.
const TLngText lng_send_by_email_question = {
    "Click OK to send the report by email.", "Cliquer sur OK pour envoyer le rapport par email.",
    "Klicken Sie auf OK, um den Bericht per Email zu senden.", "Hacer clic en OK para enviar el informe por email.",
    "Cliccare OK per trasmettere il rapporto per email."};

const TLngText lng_error_sending = {
    "Error sending support request.", "Erreur pendant l'envoi du rapport", "Fehler beim Senden der Supportanfrage.",
    "Error del enviado de la peticion de soporte.", "Errore durante l\u2019invio de la richiesta di supporto."};

const TLngText lng_inquiry_sent = {"Your support inquiry has been sent.", "Votre demande a été envoyé avec succès.",
                                   "Ihre Supportanfrage wurde gesendet.", "Su peticion de soporte ha sido enviada.",
                                   "La sua richiesta di supporto è stata trasmessa."};

// Tells users what is collected besides their own entries, so it has to be kept in step with what
// the report really contains, in all five languages. The pieces join as in the firewall note: each
// one that goes on ends in a space.
const TLngText lng_info_text = {
    "In addition to the information you have entered, we are collecting some system "
    "information, as well as log files and settings of installed QEL-Software products to make "
    "support easier.",
    "En plus des informations que vous avez saisies, nous recueillons quelques informations sur "
    "le système, ainsi que les fichiers journaux et les réglages des produits QEL-Software "
    "installés, afin de faciliter l'assistance.",
    "Zusätzlich zu Ihren Angaben sammeln wir einige Systeminformationen sowie Protokolldateien "
    "und Einstellungen der installierten QEL-Software-Produkte, um den Support zu erleichtern.",
    "Además de la información que ha introducido, recopilamos cierta información del sistema, "
    "así como los archivos de registro y la configuración de los productos QEL-Software "
    "instalados, para facilitar el soporte.",
    "Oltre alle informazioni che ha inserito, raccogliamo alcune informazioni di sistema, "
    "nonché i file di log e le impostazioni dei prodotti QEL-Software installati, per "
    "facilitare l'assistenza."};

const TLngText lng_system_information = {"System Information", "Information système", "Systeminformationen",
                                         "Información del sistema", "Informazioni del sistema"};

const TLngText lng_sending = {"Sending", "En cours d'envoi", "Sende", "El enviar", "Trasmissione"};

// TfrmSend::ApplyTexts makes this the caption of the send window. Only the German text differs
// from the English one, so the caption stays the same when switching between the other four.
const TLngText lng_contacting_server = {"Contacting Server", "Contacting Server", "Kontaktiere Server",
                                        "Contacting Server", "Contacting Server"};

// Close to lng_uninstaller_please_wait but not equal to it: the French, Spanish and Italian texts
// differ. Replacing one row by the other would change what users see.
const TLngText lng_please_wait = {"Please wait...", "Merci d'attendre...", "Bitte warten...", "Por favor, espere...",
                                  "Attendere prego..."};

const TLngText lng_installed_applications = {"Installed Applications", "Applications installées",
                                             "Installierte Anwendungen", "Applicaciones instaladas",
                                             "Applicazioni installate"};

// Spanish and Italian repeat the English word. The column is filled all the same, since a gap
// would shift the texts after it.
const TLngText lng_logs = {"Logs", "Traces", "Protokolle", "Logs", "Logs"};

const TLngText lng_uninstaller_please_wait = {"Please wait...", "Merci d'attendre ...", "Bitte warten...",
                                              "Espere por favor", "Please wait..."};

// The buttons of the question read "Yes" and "No" in every language, so the
// last line names the button as it is shown.
const TLngText lng_newer_version_text = {
    "A newer version of this software available.\r\n"
    "Maybe in this version your problem is solved.\r\n"
    "Do you want to install it now ? \r\n"
    "\r\n"
    "(Clicking YES will open a web site)",
    "Une version plus récente de ce logiciel est disponible.\r\n"
    "Votre problème est peut-être résolu dans cette version.\r\n"
    "Voulez-vous l'installer maintenant ? \r\n"
    "\r\n"
    "(Cliquer sur YES ouvrira un site web)",
    "Eine neuere Version dieser Software ist verfügbar.\r\n"
    "Vielleicht ist Ihr Problem in dieser Version gelöst.\r\n"
    "Möchten Sie sie jetzt installieren ? \r\n"
    "\r\n"
    "(Ein Klick auf YES öffnet eine Webseite)",
    "Hay una versión más reciente de este software.\r\n"
    "Quizás su problema esté resuelto en esta versión.\r\n"
    "¿Desea instalarla ahora ? \r\n"
    "\r\n"
    "(Al hacer clic en YES se abrirá un sitio web)",
    "È disponibile una versione più recente di questo software.\r\n"
    "Forse in questa versione il suo problema è risolto.\r\n"
    "Vuole installarla adesso ? \r\n"
    "\r\n"
    "(Facendo clic su YES si aprirà un sito web)"};

// A single line without breaks, fit for a window title; the row before it holds the several lines
// of the message itself.
const TLngText lng_newer_version_title = {"A newer version is available", "Une nouvelle version est disponible",
                                          "Eine neuere Version verfügbar ist", "Una versión más nueva disponible",
                                          "Una versione più recente è disponibile"};

// TQelRepSplashScreen::ApplyTexts puts this into a label 300 pixels wide and 62 high. The label
// wraps words, so a longer translation runs over several lines but still has to fit that height.
const TLngText lng_collecting_data = {
    "Collecting data to send, please wait...", "Récupération des données à envoyer, veuillez patienter ...",
    "Die Daten werden gesammelt, bitte warten...", "Comprimiendo datos para envio, espere por favor ...",
    "I dati vengono racolti, si prega di attendere ..."};

const TLngText lng_file_added = {"File added", "Fichier ajouté", "Datei  added", "Fichero añado", "File aggiunto"};

// Takes three strings in a fixed order: the file's name inside the quotes, then the two sizes
// around the slash. The placeholders carry no numbers, so a translation has to name the file
// before the sizes, as all five do. The sizes come as finished text, since %s is used and not %d.
const TLngText lng_file_too_big_for_report = {
    "File \"%s\" cannot be sent as the final size of the report will be too big: %s/%s",
    "Fichier \"%s\" ne peut être envoyé car la taille finale du rapport sera trop élevée: %s/%s",
    "Datei  \"%s\"  kann nicht gesendet werden als die endgültige Größe des Berichts wird zu "
    "groß sein: %s/%s",
    "Fichero \"%s\" no se puede enviar porque el tamaño final informe sera demasiado grande: "
    "%s/%s",
    "File \"%s\" non può essere inviato perché la dimensione finale della relazione sarà troppo "
    "grande %s/%s"};

// Takes no argument and refers to nothing in particular, so it can follow any message that leaves
// the user a choice.
const TLngText lng_continue_question = {"Would you like to continue?", "Voulez-vous continuer?",
                                        "Möchten Sie weiter gehen?", "Desea continuar?", "Volete continuare ?"};

const TLngText lng_add_file = {"Add file", "Ajouter un fichier", "Datei hinzufügen", "Añadir fichero",
                               "Aggiungere file"};

// The one %s takes the limit as finished text with its unit, not as a number of bytes; the file's
// own name and size do not appear.
const TLngText lng_file_bigger_than_max = {"The file is bigger than the maximum size allowed: %s",
                                           "Le fichier est plus gros que la taille maximum autorisée: %s",
                                           "Die Datei ist größer als die maximal zulässige Größe: %s",
                                           "El tamaño del archivo es superior al maximo autorizado: %s",
                                           "il file è più grande della dimensione massima consentita: %s"};

// Holds the addresses of the rows, not copies, in the order they are defined above, counted from
// 0: entry 0 is lng_code and entry 17 is lng_send. A new row needs its entry here and a higher
// kLngRowCount. One entry too many does not compile, but one too few does and leaves a null
// pointer at the end. Inserting a row in the middle changes the number of each row after it.
const std::array<const TLngText*, kLngRowCount> kLngRows = {&lng_code,
                                                            &lng_required_info,
                                                            &lng_language_label,
                                                            &lng_language_hint,
                                                            &lng_product_label,
                                                            &lng_product_hint,
                                                            &lng_other_product,
                                                            &lng_product_name_hint,
                                                            &lng_fullname_label,
                                                            &lng_fullname_hint,
                                                            &lng_email_label,
                                                            &lng_email_hint,
                                                            &lng_message_label,
                                                            &lng_chars_left,
                                                            &lng_message_hint,
                                                            &lng_firewall_note,
                                                            &lng_which_information,
                                                            &lng_send,
                                                            &lng_close,
                                                            &lng_fill_required_fields,
                                                            &lng_error,
                                                            &lng_invalid_email,
                                                            &lng_send_by_email_question,
                                                            &lng_error_sending,
                                                            &lng_inquiry_sent,
                                                            &lng_info_text,
                                                            &lng_system_information,
                                                            &lng_sending,
                                                            &lng_contacting_server,
                                                            &lng_please_wait,
                                                            &lng_installed_applications,
                                                            &lng_logs,
                                                            &lng_uninstaller_please_wait,
                                                            &lng_newer_version_text,
                                                            &lng_newer_version_title,
                                                            &lng_collecting_data,
                                                            &lng_file_added,
                                                            &lng_file_too_big_for_report,
                                                            &lng_continue_question,
                                                            &lng_add_file,
                                                            &lng_file_bigger_than_max};

}  // namespace qel
