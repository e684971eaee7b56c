/*
 * Holds a table of languages and a table of code pages, and builds a string list from each on
 * demand. MakeLists fills both lists: languages go in once per Name with the ranked ones first,
 * code pages only where iconv can convert to them. Built runs it under the lock at the first
 * request, and Iso639List, CodePageList and BuildIso639Lists all go through Built. The language
 * entries point into kRows, so a change to a row is seen through the list as well. FreeIso639Lists
 * drops both lists; references handed out before are then dead, and the next request builds new
 * ones.
 */
#include "common/iso639.h"

#include <iconv.h>

#include <iterator>
#include <memory>
#include <mutex>

#include "rtl/format.h"

namespace qel {

namespace {

// The withdrawn code "ji" carries the plain spelling of Yiddish so that it does
// not hide the ranked "yi" row, which comes later and is listed by Name.
std::array<TISO639_Table, kIso639Rows> kRows = {{
    {{}, {}, 0, 201, "un", "und", "Unspecified", "Unspecified"},
    {{}, {}, 1, -1, "aa", "aar", "Afar", "Afaraf"},
    {{}, {}, 1, -1, "ab", "abk", "Abkhazian", "аҧсуа бызшәа"},
    {{}, {}, 1078, -1, "af", "afr", "Afrikaans", "Afrikaans"},
    {{}, {}, 1118, -1, "am", "amh", "Amharic", "አማርኛ"},
    {{}, {}, 1025, 188, "ar", "ara", "Arabic", "العربية"},
    {{}, {}, 1101, -1, "as", "asm", "Assamese", "অসমীয়া"},
    {{}, {}, 1, -1, "ay", "aym", "Aymara", "aymar aru"},
    {{}, {}, 1068, -1, "az", "aze", "Azerbaijani", "azərbaycan dili"},
    {{}, {}, 1133, -1, "ba", "bak", "Bashkir", "башҡорт теле"},
    {{}, {}, 1059, -1, "be", "bel", "Byelorussian", "беларуская мова"},
    {{}, {}, 1026, -1, "bg", "bul", "Bulgarian", "български език"},
    {{}, {}, 1, -1, "bh", "bih", "Bihari", "भोजपुरी"},
    {{}, {}, 1, -1, "bi", "bis", "Bislama", "Bislama"},
    {{}, {}, 1093, -1, "bn", "ben", "Bengali", "বাংলা"},
    {{}, {}, 1105, -1, "bo", "tib", "Tibetan", "བོད་ཡིག"},
    {{}, {}, 1105, -1, "bo", "bod", "Tibetan", "བོད་ཡིག"},
    {{}, {}, 1150, -1, "br", "bre", "Breton", "brezhoneg"},
    {{}, {}, 5146, -1, "bs", "bos", "Bosnian", "bosanski jezik"},
    {{}, {}, 5146, -1, "bs", "bos", "Bosnian", "bosanski jezik"},
    {{}, {}, 1027, -1, "ca", "cat", "Catalan", "català"},
    {{}, {}, 1155, -1, "co", "cos", "Corsican", "corsu"},
    {{}, {}, 1029, -1, "cs", "cze", "Czech", "čeština"},
    {{}, {}, 1029, -1, "cs", "ces", "Czech", "čeština"},
    {{}, {}, 1106, -1, "cy", "wel", "Welsh", "Cymraeg"},
    {{}, {}, 1106, -1, "cy", "cym", "Welsh", "Cymraeg"},
    {{}, {}, 1030, -1, "da", "dan", "Dansk", "dansk"},
    {{}, {}, 1031, 199, "de", "deu", "German", "Deutsch"},
    {{}, {}, 1031, 199, "de", "ger", "German", "Deutsch"},
    {{}, {}, 1, -1, "dz", "dzo", "Dzongkha", "རྫོང་ཁ"},
    {{}, {}, 1032, 189, "el", "gre", "Greek", "ελληνικά"},
    {{}, {}, 1032, 189, "el", "ell", "Greek", "ελληνικά"},
    {{}, {}, 1033, 200, "en", "eng", "English", "English"},
    {{}, {}, 1, -1, "eo", "epo", "Esperanto", "Esperanto"},
    {{}, {}, 3082, 197, "es", "spa", "Spanish", "Español"},
    {{}, {}, 1034, 197, "es", "spa", "Spanish", "Español"},
    {{}, {}, 1061, -1, "et", "est", "Estonian", "eesti"},
    {{}, {}, 1069, -1, "eu", "baq", "Basque", "euskara"},
    {{}, {}, 1069, -1, "eu", "eus", "Basque", "euskara"},
    {{}, {}, 1065, -1, "fa", "per", "Persian", "فارسی"},
    {{}, {}, 1065, -1, "fa", "fas", "Farsi", "فارسی"},
    {{}, {}, 1035, -1, "fi", "fin", "Finnish", "suomi"},
    {{}, {}, 1, -1, "fj", "fij", "Fijian", "vosa Vakaviti"},
    {{}, {}, 1080, -1, "fo", "fao", "Faroese", "føroyskt"},
    {{}, {}, 1036, 198, "fr", "fra", "French", "Français"},
    {{}, {}, 1036, 198, "fr", "fre", "French", "Français"},
    {{}, {}, 1122, -1, "fy", "fry", "Frisian", "Frysk"},
    {{}, {}, 2108, -1, "ga", "gle", "Irish", "Gaeilge"},
    {{}, {}, 1169, -1, "gd", "gla", "Gaelic", "Gàidhlig"},
    {{}, {}, 1110, -1, "gl", "glg", "Galician", "galego"},
    {{}, {}, 1, -1, "gn", "grn", "Guarani", "Avañe'ẽ"},
    {{}, {}, 1095, -1, "gu", "guj", "Gujarati", "ગુજરાતી"},
    {{}, {}, 1128, -1, "ha", "hau", "Hausa", "Hausa"},
    {{}, {}, 1037, 191, "he", "heb", "Hebrew", "עברית"},
    {{}, {}, 1081, -1, "hi", "hin", "Hindi", "हिन्दी"},
    {{}, {}, 1050, -1, "hr", "hrv", "Croatian", "hrvatski jezik"},
    {{}, {}, 1050, -1, "hr", "scr", "Croatian", "hrvatski jezik"},
    {{}, {}, 1038, -1, "hu", "hun", "Hungarian", "magyar"},
    {{}, {}, 1067, -1, "hy", "arm", "Armenian", "Հայերեն"},
    {{}, {}, 1067, -1, "hy", "hye", "Armenian", "Հայերեն"},
    {{}, {}, 1, -1, "ia", "ina", "Interlingua", "Interlingua"},
    {{}, {}, 1057, -1, "id", "ind", "Indonesian", "Bahasa Indonesia"},
    {{}, {}, 1, -1, "ie", "ile", "Interlingue", "Interlingue"},
    {{}, {}, 1, -1, "ik", "ipk", "Inupiak", "Iñupiaq"},
    {{}, {}, 1057, -1, "in", "ind", "Indonesian", "Bahasa Indonesia"},
    {{}, {}, 1039, -1, "is", "ice", "Icelandic", "íslenska"},
    {{}, {}, 1039, -1, "is", "isl", "Icelandic", "íslenska"},
    {{}, {}, 1040, 193, "it", "ita", "Italiano", "Italiano"},
    {{}, {}, 1117, -1, "iu", "iku", "Inuktitut", "ᐃᓄᒃᑎᑐᑦ"},
    {{}, {}, 1037, -1, "iw", "heb", "Hebrew", "עברית"},
    {{}, {}, 1041, 197, "ja", "jpn", "Japanese", "日本語"},
    {{}, {}, 1085, -1, "ji", "yid", "Yiddish", "יידיש"},
    {{}, {}, 1, -1, "jv", "jav", "Javanese", "basa Jawa"},
    {{}, {}, 1, -1, "jw", "jav", "Javanese", "basa Jawa"},
    {{}, {}, 1079, -1, "ka", "geo", "Georgian", "ქართული"},
    {{}, {}, 1079, -1, "ka", "kat", "Georgian", "ქართული"},
    {{}, {}, 1087, -1, "kk", "kaz", "Kazakh", "қазақ тілі"},
    {{}, {}, 1135, -1, "kl", "kal", "Eskimo", "kalaallisut"},
    {{}, {}, 1107, -1, "km", "khm", "Khmer", "ខ្មែរ"},
    {{}, {}, 1099, -1, "kn", "kan", "Kannada", "ಕನ್ನಡ"},
    {{}, {}, 1042, -1, "ko", "kor", "Korean", "한국어"},
    {{}, {}, 1120, -1, "ks", "kas", "Kashmiri", "कश्मीरी"},
    {{}, {}, 1170, -1, "ku", "kur", "Kurdish", "Kurdî"},
    {{}, {}, 1088, -1, "ky", "kir", "Kirghiz", "Кыргызча"},
    {{}, {}, 1, -1, "la", "lat", "Latin", "latine"},
    {{}, {}, 1, -1, "ln", "lin", "Lingala", "Lingála"},
    {{}, {}, 1108, -1, "lo", "lao", "Laothian", "ພາສາລາວ"},
    {{}, {}, 1063, -1, "lt", "lit", "Lithuanian", "lietuvių kalba"},
    {{}, {}, 1062, -1, "lv", "lav", "Lettish", "latviešu valoda"},
    {{}, {}, 1, -1, "mg", "mlg", "Malagasy", "fiteny malagasy"},
    {{}, {}, 1153, -1, "mi", "mao", "Maori", "te reo Māori"},
    {{}, {}, 1153, -1, "mi", "mri", "Maori", "te reo Māori"},
    {{}, {}, 1071, -1, "mk", "mac", "Macedonian", "македонски јазик"},
    {{}, {}, 1071, -1, "mk", "mkd", "Macedonian", "македонски јазик"},
    {{}, {}, 1100, -1, "ml", "mal", "Malayalam", "മലയാളം"},
    {{}, {}, 1104, -1, "mn", "mon", "Mongolian", "Монгол хэл"},
    {{}, {}, 2072, -1, "mo", "mol", "Moldavian", "limba moldovenească"},
    {{}, {}, 1102, -1, "mr", "mar", "Marathi", "मराठी"},
    {{}, {}, 1086, -1, "ms", "may", "Malay", "bahasa Melayu"},
    {{}, {}, 1086, -1, "ms", "msa", "Malay", "bahasa Melayu"},
    {{}, {}, 1082, -1, "mt", "mlt", "Maltese", "Malti"},
    {{}, {}, 1109, -1, "my", "bur", "Burmese", "ဗမာစာ"},
    {{}, {}, 1109, -1, "my", "mya", "Burmese", "ဗမာစာ"},
    {{}, {}, 1, -1, "na", "nau", "Nauruan", "Dorerin Naoero"},
    {{}, {}, 1121, -1, "ne", "nep", "Nepali", "नेपाली"},
    {{}, {}, 1043, -1, "nl", "nld", "Dutch", "Nederlands"},
    {{}, {}, 1043, -1, "nl", "dut", "Dutch", "Nederlands"},
    {{}, {}, 2067, -1, "nl", "dut", "Dutch_Belgian", "Vlaams"},
    {{}, {}, 1044, -1, "no", "nor", "Norsk", "norsk"},
    {{}, {}, 1154, -1, "oc", "oci", "Occitan", "occitan"},
    {{}, {}, 1138, -1, "om", "orm", "Oromo", "Afaan Oromoo"},
    {{}, {}, 1096, -1, "or", "ori", "Oriya", "ଓଡ଼ିଆ"},
    {{}, {}, 1094, -1, "pa", "pan", "Punjabi", "ਪੰਜਾਬੀ"},
    {{}, {}, 1045, -1, "pl", "pol", "Polish", "polski"},
    {{}, {}, 1123, -1, "ps", "pus", "Pashto", "پښتو"},
    {{}, {}, 1046, 194, "pt", "por", "Portuguese", "Português"},
    {{}, {}, 1131, -1, "qu", "que", "Quechua", "Runa Simi"},
    {{}, {}, 1047, -1, "rm", "roh", "Rhaeto_Romance", "rumantsch grischun"},
    {{}, {}, 1, -1, "rn", "run", "Kirundi", "Ikirundi"},
    {{}, {}, 1048, -1, "ro", "rum", "Romanian", "română"},
    {{}, {}, 1048, -1, "ro", "ron", "Romanian", "română"},
    {{}, {}, 1049, 192, "ru", "rus", "Russian", "Русский"},
    {{}, {}, 1159, -1, "rw", "kin", "Kinyarwanda", "Ikinyarwanda"},
    {{}, {}, 1103, -1, "sa", "san", "Sanskrit", "संस्कृतम्"},
    {{}, {}, 1113, -1, "sd", "snd", "Sindhi", "सिन्धी"},
    {{}, {}, 1, -1, "sg", "sag", "Sangho", "yângâ tî sängö"},
    {{}, {}, 1, -1, "sh", "scr", "Serbo_croatian", "srpskohrvatski jezik"},
    {{}, {}, 1115, -1, "si", "sin", "Sinhalese", "සිංහල"},
    {{}, {}, 1051, -1, "sk", "slo", "Slovak", "slovenčina"},
    {{}, {}, 1051, -1, "sk", "slk", "Slovak", "slovenčina"},
    {{}, {}, 1060, -1, "sl", "slv", "Slovenian", "slovenščina"},
    {{}, {}, 1, -1, "sm", "smo", "Samoan", "gagana fa'a Samoa"},
    {{}, {}, 1, -1, "sn", "sna", "Shona", "chiShona"},
    {{}, {}, 1143, -1, "so", "som", "Somali", "Soomaaliga"},
    {{}, {}, 1052, -1, "sq", "alb", "Albanian", "shqip"},
    {{}, {}, 1052, -1, "sq", "sqi", "Albanian", "shqip"},
    {{}, {}, 3098, -1, "sr", "scc", "Serbian", "српски језик"},
    {{}, {}, 3098, -1, "sr", "srp", "Serbian", "српски језик"},
    {{}, {}, 1, -1, "ss", "ssw", "Siswati", "SiSwati"},
    {{}, {}, 1072, -1, "st", "sot", "Sesotho", "Sesotho"},
    {{}, {}, 1, -1, "su", "sun", "Sundanese", "Basa Sunda"},
    {{}, {}, 1053, -1, "sv", "swe", "Svenska", "svenska"},
    {{}, {}, 1089, -1, "sw", "swa", "Swahili", "Kiswahili"},
    {{}, {}, 1097, -1, "ta", "tam", "Tamil", "தமிழ்"},
    {{}, {}, 1098, -1, "te", "tel", "Telugu", "తెలుగు"},
    {{}, {}, 1064, -1, "tg", "tgk", "Tajik", "тоҷикӣ"},
    {{}, {}, 1054, -1, "th", "tha", "Thai", "ไทย"},
    {{}, {}, 1139, -1, "ti", "tir", "Tigrinya", "ትግርኛ"},
    {{}, {}, 1090, -1, "tk", "tuk", "Turkmen", "Türkmen"},
    {{}, {}, 1124, -1, "tl", "tgl", "Tagalog", "Wikang Tagalog"},
    {{}, {}, 1074, -1, "tn", "tsn", "Setswana", "Setswana"},
    {{}, {}, 1, -1, "to", "ton", "Tonga", "faka Tonga"},
    {{}, {}, 1055, -1, "tr", "tur", "Turkish", "Türkçe"},
    {{}, {}, 1073, -1, "ts", "tso", "Tsonga", "Xitsonga"},
    {{}, {}, 1092, -1, "tt", "tat", "Tatar", "татар теле"},
    {{}, {}, 1, -1, "tw", "twi", "Twi", "Twi"},
    {{}, {}, 1152, -1, "ug", "uig", "Uighur", "ئۇيغۇرچە"},
    {{}, {}, 1058, 189, "uk", "ukr", "Ukrainian", "українська, ukrayins'ka"},
    {{}, {}, 1056, -1, "ur", "urd", "Urdu", "اردو"},
    {{}, {}, 1091, -1, "uz", "uzb", "Uzbek", "Oʻzbek"},
    {{}, {}, 1066, -1, "vi", "vie", "Vietnamese", "Tiếng Việt"},
    {{}, {}, 1, -1, "vo", "vol", "Volapuk", "Volapük"},
    {{}, {}, 1160, -1, "wo", "wol", "Wolof", "Wollof"},
    {{}, {}, 1076, -1, "xh", "xho", "Xhosa", "isiXhosa"},
    {{}, {}, 1085, 190, "yi", "yid", "Yiddish", "ייִדיש"},
    {{}, {}, 1130, -1, "yo", "yor", "Yoruba", "Yorùbá"},
    {{}, {}, 1, -1, "za", "zha", "Zhuang", "Saɯ cueŋƅ"},
    {{}, {}, 2052, 196, "zh", "chi", "Chinese_Hanyu", "汉语/漢語"},
    {{}, {}, 2052, 196, "zh", "zho", "Chinese_Zhongwen", "中文"},
}};

// Each row joins a code page number, the charset name given to iconv and a display text. MakeLists
// cuts the display text at its first '(', so a new row needs its description in brackets. The
// number identifies a row, the charset does not: 20932 and 51932 both use EUC-JP, and 28598 and
// 38598 both use ISO-8859-8.
const TCodePageInfo kCodePages[] = {
    {37, "IBM037", "37  (IBM EBCDIC - U.S./Canada)"},
    {437, "CP437", "437  (OEM - United States)"},
    {500, "IBM500", "500  (IBM EBCDIC - International)"},
    {708, "ASMO-708", "708  (Arabic - ASMO)"},
    {720, "CP720", "720  (Arabic - Transparent ASMO)"},
    {737, "CP737", "737  (OEM - Greek 437G)"},
    {775, "CP775", "775  (OEM - Baltic)"},
    {850, "CP850", "850  (OEM - Multilingual Latin I)"},
    {852, "CP852", "852  (OEM - Latin II)"},
    {855, "CP855", "855  (OEM - Cyrillic)"},
    {857, "CP857", "857  (OEM - Turkish)"},
    {858, "CP858", "858  (OEM - Multilingual Latin I + Euro)"},
    {860, "CP860", "860  (OEM - Portuguese)"},
    {861, "CP861", "861  (OEM - Icelandic)"},
    {862, "CP862", "862  (OEM - Hebrew)"},
    {863, "CP863", "863  (OEM - Canadian French)"},
    {864, "CP864", "864  (OEM - Arabic)"},
    {865, "CP865", "865  (OEM - Nordic)"},
    {866, "CP866", "866  (OEM - Russian)"},
    {869, "CP869", "869  (OEM - Modern Greek)"},
    {870, "IBM870", "870  (IBM EBCDIC - Multilingual Latin 2)"},
    {874, "CP874", "874  (ANSI/OEM - Thai)"},
    {875, "IBM875", "875  (IBM EBCDIC - Modern Greek)"},
    {932, "CP932", "932  (ANSI/OEM - Japanese Shift-JIS)"},
    {936, "CP936", "936  (ANSI/OEM - Simplified Chinese GBK)"},
    {949, "CP949", "949  (ANSI/OEM - Korean Unified Hangul)"},
    {950, "CP950", "950  (ANSI/OEM - Traditional Chinese Big5)"},
    {1026, "IBM1026", "1026  (IBM EBCDIC - Turkish Latin 5)"},
    {1047, "IBM1047", "1047  (IBM EBCDIC - Latin 1/Open System)"},
    {1140, "IBM1140", "1140  (IBM EBCDIC - U.S./Canada + Euro)"},
    {1141, "IBM1141", "1141  (IBM EBCDIC - Germany + Euro)"},
    {1142, "IBM1142", "1142  (IBM EBCDIC - Denmark/Norway + Euro)"},
    {1143, "IBM1143", "1143  (IBM EBCDIC - Finland/Sweden + Euro)"},
    {1144, "IBM1144", "1144  (IBM EBCDIC - Italy + Euro)"},
    {1145, "IBM1145", "1145  (IBM EBCDIC - Latin America/Spain + Euro)"},
    {1146, "IBM1146", "1146  (IBM EBCDIC - United Kingdom + Euro)"},
    {1147, "IBM1147", "1147  (IBM EBCDIC - France + Euro)"},
    {1148, "IBM1148", "1148  (IBM EBCDIC - International + Euro)"},
    {1149, "IBM1149", "1149  (IBM EBCDIC - Icelandic + Euro)"},
    {1200, "UTF-16LE", "1200  (Unicode UTF-16, little endian)"},
    {1201, "UTF-16BE", "1201  (Unicode UTF-16, big endian)"},
    {1250, "CP1250", "1250  (ANSI - Central Europe)"},
    {1251, "CP1251", "1251  (ANSI - Cyrillic)"},
    {1252, "CP1252", "1252  (ANSI - Latin I)"},
    {1253, "CP1253", "1253  (ANSI - Greek)"},
    {1254, "CP1254", "1254  (ANSI - Turkish)"},
    {1255, "CP1255", "1255  (ANSI - Hebrew)"},
    {1256, "CP1256", "1256  (ANSI - Arabic)"},
    {1257, "CP1257", "1257  (ANSI - Baltic)"},
    {1258, "CP1258", "1258  (ANSI/OEM - Viet Nam)"},
    {1361, "JOHAB", "1361  (Korean - Johab)"},
    {10000, "MACINTOSH", "10000  (MAC - Roman)"},
    {10007, "MAC-CYRILLIC", "10007  (MAC - Cyrillic)"},
    {10017, "MACUKRAINIAN", "10017  (MAC - Ukrainian)"},
    {10029, "MAC-CENTRALEUROPE", "10029  (MAC - Latin II)"},
    {10079, "MAC-IS", "10079  (MAC - Icelandic)"},
    {12000, "UTF-32LE", "12000  (Unicode UTF-32, little endian)"},
    {12001, "UTF-32BE", "12001  (Unicode UTF-32, big endian)"},
    {20127, "ASCII", "20127  (US-ASCII)"},
    {20273, "IBM273", "20273  (IBM EBCDIC - Germany)"},
    {20277, "IBM277", "20277  (IBM EBCDIC - Denmark/Norway)"},
    {20278, "IBM278", "20278  (IBM EBCDIC - Finland/Sweden)"},
    {20280, "IBM280", "20280  (IBM EBCDIC - Italy)"},
    {20284, "IBM284", "20284  (IBM EBCDIC - Latin America/Spain)"},
    {20285, "IBM285", "20285  (IBM EBCDIC - United Kingdom)"},
    {20290, "IBM290", "20290  (IBM EBCDIC - Japanese Katakana Extended)"},
    {20297, "IBM297", "20297  (IBM EBCDIC - France)"},
    {20420, "IBM420", "20420  (IBM EBCDIC - Arabic)"},
    {20423, "IBM423", "20423  (IBM EBCDIC - Greek)"},
    {20424, "IBM424", "20424  (IBM EBCDIC - Hebrew)"},
    {20866, "KOI8-R", "20866  (Russian - KOI8-R)"},
    {20871, "IBM871", "20871  (IBM EBCDIC - Icelandic)"},
    {20880, "IBM880", "20880  (IBM EBCDIC - Cyrillic Russian)"},
    {20905, "IBM905", "20905  (IBM EBCDIC - Turkish)"},
    {20932, "EUC-JP", "20932  (JIS X 0208-1990 & 0212-1990)"},
    {20936, "GB2312", "20936  (Simplified Chinese GB2312)"},
    {21025, "IBM1025", "21025  (IBM EBCDIC - Cyrillic Serbian-Bulgarian)"},
    {21866, "KOI8-U", "21866  (Ukrainian - KOI8-U)"},
    {28591, "ISO-8859-1", "28591  (ISO 8859-1 Latin I)"},
    {28592, "ISO-8859-2", "28592  (ISO 8859-2 Central Europe)"},
    {28593, "ISO-8859-3", "28593  (ISO 8859-3 Latin 3)"},
    {28594, "ISO-8859-4", "28594  (ISO 8859-4 Baltic)"},
    {28595, "ISO-8859-5", "28595  (ISO 8859-5 Cyrillic)"},
    {28596, "ISO-8859-6", "28596  (ISO 8859-6 Arabic)"},
    {28597, "ISO-8859-7", "28597  (ISO 8859-7 Greek)"},
    {28598, "ISO-8859-8", "28598  (ISO 8859-8 Hebrew: Visual Ordering)"},
    {28599, "ISO-8859-9", "28599  (ISO 8859-9 Latin 5)"},
    {28603, "ISO-8859-13", "28603  (ISO 8859-13 Latin 7)"},
    {28605, "ISO-8859-15", "28605  (ISO 8859-15 Latin 9)"},
    {38598, "ISO-8859-8", "38598  (ISO 8859-8 Hebrew: Logical Ordering)"},
    {50220, "ISO-2022-JP", "50220  (ISO-2022 Japanese with no halfwidth Katakana)"},
    {50225, "ISO-2022-KR", "50225  (ISO-2022 Korean)"},
    {50227, "ISO-2022-CN", "50227  (ISO-2022 Simplified Chinese)"},
    {51932, "EUC-JP", "51932  (EUC - Japanese)"},
    {51936, "EUC-CN", "51936  (EUC - Simplified Chinese)"},
    {51949, "EUC-KR", "51949  (EUC - Korean)"},
    {52936, "HZ", "52936  (HZ-GB2312 Simplified Chinese)"},
    {54936, "GB18030", "54936  (GB18030 Simplified Chinese)"},
    {65000, "UTF-7", "65000  (UTF-7)"},
    {65001, "UTF-8", "65001  (UTF-8)"},
};

// The two lists share one lifetime: one MakeLists call fills them and one reset destroys them, so
// no caller can find one built and the other missing.
struct Lists {
  // Each text is a row's Name and each object is the address of that row in kRows, which the list
  // does not own. The order comes from the index given to Insert, so this list must not be
  // switched to sorting itself.
  TStringList languages;
  // Here the object is the code page number itself, not a pointer as in the language list. With
  // dupIgnore, adding a text that is already present leaves the list as it is.
  TStringList code_pages{true, TDuplicates::dupIgnore, false};
};

// Guards the pointer in ListsRef and the clearing of the FFlag fields. A std::mutex cannot be
// locked twice by one thread, so nothing that runs under it may call Built or the functions that
// use it.
std::mutex& ListsLock() {
  static std::mutex m;
  return m;
}
// A null pointer means that the lists are not built, either because nobody has asked yet or
// because FreeIso639Lists ran. Read or write it only with ListsLock held.
std::unique_ptr<Lists>& ListsRef() {
  static std::unique_ptr<Lists> lists;
  return lists;
}

// Tests a charset by opening a converter and closing it again, without converting anything. The
// answer depends on the converters installed on the machine, so the code page list may differ from
// one system to another.
bool CanConvert(const char* charset) {
  // The target comes first in iconv_open, so this asks for the way from UTF-8 to the charset.
  const iconv_t cd = iconv_open(charset, "UTF-8");
  // A failed iconv_open returns -1 cast to the handle type and not null, so a plain null test
  // would take every failure for a success. There is nothing to close in this case.
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

// Builds both lists from the tables without touching ListsRef, so an exception on the way leaves
// no half-filled lists behind. It runs with ListsLock held and therefore works on its own lists
// object, never through Iso639List or CodePageList.
std::unique_ptr<Lists> MakeLists() {
  auto lists = std::make_unique<Lists>();
  for (const TISO639_Table& row : kRows) {
    // Several languages have more than one row, for instance German as "deu" and "ger". Only the
    // first is listed, so table order decides which row the entry points to: for Spanish it is the
    // one with 3082, not the one with 1034. Moving such rows changes what a caller gets from the
    // list.
    if (lists->languages.IndexOf(row.Name) >= 0) continue;  // the first of equal Names wins
    // The row's address is stored as an integer and read back by ObjectAs in Iso639InsertIndex.
    // That works because the loop variable is a reference: with a copy of the row, each entry
    // would point to a local that is gone after the pass. kRows has static storage, so the
    // addresses outlive the list.
    lists->languages.Insert(Iso639InsertIndex(lists->languages, row), row.Name, reinterpret_cast<intptr_t>(&row));
  }
  // What the system can convert stands for the code pages Windows has installed.
  for (const TCodePageInfo& cp : kCodePages) {
    // A code page that iconv does not know is left out silently; it can still be found through
    // KnownCodePages.
    if (!CanConvert(cp.charset)) continue;
    const std::string name = cp.name;
    // The text before the bracket is the unpadded number and two blanks, which the padded number
    // below replaces.
    const size_t paren = name.find('(');
    // Five digits with leading zeros make the order of the texts the order of the numbers. "37
    // (IBM EBCDIC - U.S./Canada)" becomes "00037 (IBM EBCDIC - U.S./Canada)" and so comes before
    // "00437 (OEM - United States)"; unpadded, "1026" would come before "37". A name without a
    // bracket would be taken unchanged.
    const std::string text = paren == std::string::npos ? name : Format("%.5d %s", cp.number, name.substr(paren));
    lists->code_pages.AddObject(text, static_cast<intptr_t>(cp.number));
  }
  // This entry needs no converter, so the list is never empty, even where iconv knows none of the
  // charsets. Its object 0 is the number of no row in kCodePages, and its zeros put it before the
  // other texts in text order.
  lists->code_pages.AddObject("00000 (No code page)", 0);
  return lists;
}

// Returns the lists and builds them first if there are none. The lock is released on return and
// covers only the lookup, not the use of the result: the reference holds until FreeIso639Lists
// runs, so no thread may still be reading a list at that time.
const Lists& Built() {
  std::lock_guard<std::mutex> lock(ListsLock());
  // The test and the build happen under one lock, so two threads asking at once get the same lists
  // and the second waits for the first. If MakeLists throws, the pointer stays null and the next
  // call tries again.
  if (!ListsRef()) ListsRef() = MakeLists();
  return *ListsRef();
}

}  // namespace

// Gives out the table itself, duplicate rows included, and lets the caller change it. A new
// sort_order or Name does not move or rename an entry in a list that is already built. kIso639Rows
// has to match the number of rows: too many rows do not compile, too few leave default rows at the
// end.
std::array<TISO639_Table, kIso639Rows>& Iso639Table() { return kRows; }

// Returns the full table, whether or not iconv can convert to a charset, and sets count to its
// number of rows. The table is constant static data that needs no lock and is not affected by
// FreeIso639Lists.
const TCodePageInfo* KnownCodePages(size_t& count) {
  count = std::size(kCodePages);
  return kCodePages;
}

// Finds the place for a row in a list ordered by falling sort_order, with the unranked rows (-1)
// at the end in the order they were added. Each object in the list must be the address of a
// TISO639_Table, as MakeLists stores it. The function only computes the index; the caller inserts.
int Iso639InsertIndex(const TStringList& list, const TISO639_Table& row) {
  // An unranked row goes to the end without a search, behind ranked and unranked ones alike.
  if (row.sort_order < 0) return list.Count();
  // Stops at the first entry of lower rank. Arabic (188) arrives when the list holds Unspecified
  // (201) and some unranked rows, so it gets index 1; German (199) then also gets index 1 and
  // pushes Arabic to 2. The comparison is strict, so equal ranks keep table order: Japanese (197)
  // lands behind Spanish (197).
  for (int i = 0; i < list.Count(); ++i)
    if (list.ObjectAs<const TISO639_Table>(i)->sort_order < row.sort_order) return i;
  // Reached when no entry ranks lower, which includes the empty list: the first row gets index 0.
  return list.Count();
}

// The first call of this function or the next one pays for building both lists, including one
// iconv_open for each code page row.
const TStringList& Iso639List() { return Built().languages; }
const TStringList& CodePageList() { return Built().code_pages; }

// Does that work ahead of time, so that a later request finds the lists ready. A repeated call
// changes nothing.
void BuildIso639Lists() { Built(); }

// Releases the lists and the FFlag contents of the rows, and may be called when nothing was built.
// The other fields of kRows stay, so a later request can build the lists again from the same
// table.
void FreeIso639Lists() {
  std::lock_guard<std::mutex> lock(ListsLock());
  // The rows are static and outlive the lists, so what FFlag holds would otherwise stay until the
  // program ends. The loop covers the whole table, also rows that the list skipped as duplicates.
  for (TISO639_Table& row : kRows) row.FFlag.clear();
  // Destroys both lists and leaves the pointer null, which is the state in which Built makes new
  // ones.
  ListsRef().reset();
}

}  // namespace qel
