// The maker's catalogue rows. Row order matters: lookups by id take the
// first row, lookups by name or family the last, and the detection keeps one
// item per run of equal ids (the burning suite's seven component rows).
#include "product_tools/product_catalogue.h"

namespace qel {

namespace {

// One constant row of the catalogue, kept as numbers and pointers to literals so that kRows can be
// constexpr. Rows are brace-initialized by position, so the field order is part of the data: two
// neighbouring texts that change places still compile and would put, for example, a page name into
// the history column. A new field must also be copied in FillProductTable, and a row that leaves
// out a trailing text field gets a null pointer there, not "".
struct CatalogueRow {
  // Neither unique nor usable as an index: seven rows carry 32, and the row between 54 and 56
  // carries 0. SubFamilyExeName compares against 10, 13 and 32 directly, so renumbering the movie
  // or burning suites here has to be matched there.
  int32_t id;
  // Major versions of one product line are separate rows in rising order: qfVideoEditor has ids
  // 11, 19, 21 and 44 with majors 2, 3, 4 and 5, so a lookup that takes the last row gets major 5.
  // For qfVideoCompressor the row with id 0 stands before id 56; moved behind it, that row would
  // become the family's last one and hide major 3. A new major version therefore goes below the
  // older ones.
  EQelFamilies family;
  // Where a row has an updater file, the file name ends in this same number, as with major 5 and
  // video_editor_5.txt, so the two change together. The beta row holds 0.
  int16_t major;
  // Carries no version number, so ids 10 and 13 have the same text and the name alone cannot tell
  // the two QelMovie versions apart. A lookup that takes the last match ends at id 13.
  const char* name;
  // Base name without ".exe". In the rows with id 32 it repeats what SubFamilyExeName returns for
  // the component, for example QelBurnCover for the cover designer and QelDiscCopy for the copy
  // tool, so a renamed program has to be changed in both places. It need not resemble the product
  // name: the codec pack has QelCodecSetup.
  const char* exe;
  // Equals name except in two rows: id 18 has "QelRep" and id 23 has "". As the major versions of
  // a product share this text, a match on it alone does not say which version was found.
  const char* registry;
  // Tells apart versions that agree in name, exe and registry: ids 11, 19, 21 and 44 have four
  // different values. The seven rows with id 32 repeat one value because they are parts of a
  // single product, so an edit there has to be made seven times. Ids 18 and 23 have "", which must
  // not be taken for a match with another empty text.
  const char* guid;
  // Comes in two forms: most rows hold a bare file name, while ids 9, 14 and 38 hold a complete
  // web address. Code that builds a link has to tell them apart before it puts a site address in
  // front.
  const char* page;
  // Empty is a normal value here, for example in ids 2, 4 and 5. Where it is set it is a bare file
  // name, even in ids 14 and 38, whose page is a complete address.
  const char* history;
  // One file for each major version, so ids 10 and 13 have qelmovie_1.txt and qelmovie_2.txt
  // although they share their pages. The seven rows with id 32 share one file. Ids 9, 18, 23 and
  // the beta row have none.
  const char* updater;
  // Set only in the rows with id 32, where id, name, registry and guid are all equal and this text
  // and exe are what separates the components. The movie suites have one row each and leave it
  // empty, although they have components too.
  const char* sub_key;
};

// Ids 18 (this tool) and 23 (the update service) are listed for lookups but
// are not products a user asks support for. The beta row has no id of its
// own yet.
constexpr CatalogueRow kRows[] = {
    {1, qfAudioRecorder, 1, "Qel Audio Recorder", "QelAudioRecorder", "Qel Audio Recorder",
     "{52428BB7-46B5-4C29-8DC0-AF00FD5A3D8E}", "audio-recorder.html", "audio-recorder-history.html",
     "audio_recorder_1.txt", ""},
    {2, qfPhotoAlbum, 1, "Qel Photo Album", "QelPhotoAlbum", "Qel Photo Album",
     "{BCFF9052-8B1A-4A07-961C-0DFD5CCD76D4}", "photo-album.html", "", "photo_album_1.txt", ""},
    {3, qfSlideShow, 1, "Qel Slide Show", "QelSlideShow", "Qel Slide Show", "{A4828BA9-336E-4A9E-9347-CC4F5A4F256C}",
     "slide-show.html", "slide-show-history.html", "slide_show_1.txt", ""},
    {4, qfDvdRipper, 1, "Qel DVD Ripper", "QelDvdRipper", "Qel DVD Ripper", "{EA0C86F1-3787-4832-93EB-93EFD3F3740F}",
     "dvd-ripper.html", "", "dvd_ripper_1.txt", ""},
    {5, qfDiscLabel, 1, "Qel Disc Label", "QelDiscLabel", "Qel Disc Label", "{5E3DB052-E5DD-454F-A84E-281389538636}",
     "disc-label.html", "", "disc_label_1.txt", ""},
    {6, qfCopyDisc, 1, "QelCopy", "QelCopy", "QelCopy", "{87E5AB22-84C4-45EB-BFCB-D8A0379C3500}", "qelcopy.html",
     "qelcopy-history.html", "qelcopy_1.txt", ""},
    {7, qfVideoConverter, 3, "Qel Video Converter", "QelVideoConverter", "Qel Video Converter",
     "{FED146C1-385B-4DE6-8569-D0736F56DC84}", "video-converter.html", "video-converter-history.html",
     "video_converter_3.txt", ""},
    {8, qfScreenRecorder, 1, "Qel Screen Recorder", "QelScreenRecorder", "Qel Screen Recorder",
     "{191337AC-C7A3-48D4-BE0B-E172349D6B9A}", "screen-recorder.html", "screen-recorder-history.html",
     "screen_recorder_1.txt", ""},
    {9, qfCodecPack, 1, "Qel Codec Pack", "QelCodecSetup", "Qel Codec Pack", "{F0D94EEE-B0AA-428B-B1EE-17CBB4183FE0}",
     "https://codecs.qel-software.example/", "", "", ""},
    {10, qfMovieSuite, 1, "QelMovie", "QelMovie", "QelMovie", "{6E912AD7-5B38-4E57-958E-4D0C1D236122}", "qelmovie.html",
     "qelmovie-history.html", "qelmovie_1.txt", ""},
    {11, qfVideoEditor, 2, "Qel Video Editor", "QelVideoEditor", "Qel Video Editor",
     "{8C2F7FC1-7B3A-44B9-B55E-82273215C93F}", "video-editor.html", "video-editor-history.html", "video_editor_2.txt",
     ""},
    {12, qfDiscImage, 1, "Qel Disc Image", "QelDiscImage", "Qel Disc Image", "{B61E4C9E-689C-4C43-A11C-A1E6890BB002}",
     "disc-image.html", "", "disc_image_1.txt", ""},
    {13, qfMovieSuite, 2, "QelMovie", "QelMovie", "QelMovie", "{2C4A91B2-FC56-4247-8F01-8966763D6F21}", "qelmovie.html",
     "qelmovie-history.html", "qelmovie_2.txt", ""},
    {14, qfLumoPlayer, 1, "Qel Lumo Player", "QelLumoPlayer", "Qel Lumo Player",
     "{A2ADB762-A837-4A86-9EA0-712B267938DA}", "https://lumo.qel-software.example/", "lumo-player-history.html",
     "lumo_player_1.txt", ""},
    {15, qfAudioConverter, 1, "Qel Audio Converter", "QelAudioConverter", "Qel Audio Converter",
     "{1DDBE2B5-1977-4F69-8DF9-0B36B8669DBF}", "audio-converter.html", "audio-converter-history.html",
     "audio_converter_1.txt", ""},
    {16, qfVideoEffects, 1, "Qel Video Effects", "QelVideoEffects", "Qel Video Effects",
     "{272B1F21-79D0-4047-B5E4-B7D1BA6F975E}", "video-effects.html", "", "video_effects_1.txt", ""},
    {17, qfMusicStudio, 1, "Qel Music Studio", "QelMusicStudio", "Qel Music Studio",
     "{DC27C1B3-B41F-4C1F-BABC-36B0A0624A8C}", "music-studio.html", "music-studio-history.html", "music_studio_1.txt",
     ""},
    {18, qfSupportTools, 1, "Qel Support Tool", "QelRep", "QelRep", "", "support.html", "", "", ""},
    {19, qfVideoEditor, 3, "Qel Video Editor", "QelVideoEditor", "Qel Video Editor",
     "{B25A2D4E-CEAC-4DAD-896F-8B3AEF6B153F}", "video-editor.html", "video-editor-history.html", "video_editor_3.txt",
     ""},
    {20, qfMusicStudio, 2, "Qel Music Studio", "QelMusicStudio", "Qel Music Studio",
     "{CCD61E7B-4B53-4531-91DC-D9D94F94EF72}", "music-studio.html", "music-studio-history.html", "music_studio_2.txt",
     ""},
    {21, qfVideoEditor, 4, "Qel Video Editor", "QelVideoEditor", "Qel Video Editor",
     "{6A2BDF5E-ACD3-4B71-82EE-FDE756909E4F}", "video-editor.html", "video-editor-history.html", "video_editor_4.txt",
     ""},
    {22, qfKaraoke, 1, "Qel Karaoke", "QelKaraoke", "Qel Karaoke", "{957FCBAD-4C59-4A3B-88C2-0FA160FC94AC}",
     "karaoke.html", "", "karaoke_1.txt", ""},
    {23, qfSupportTools, 1, "Qel Update Service", "QelUpdateService", "", "", "support.html", "", "", ""},
    {24, qfVideoDownloader, 1, "Qel Video Downloader", "QelVideoDownloader", "Qel Video Downloader",
     "{0262D2D5-A6B7-4EA6-A8B9-7B34ACE844AE}", "video-downloader.html", "video-downloader-history.html",
     "video_downloader_1.txt", ""},
    {25, qfMediaHub, 1, "Qel Media Hub", "QelMediaHub", "Qel Media Hub", "{D5B8BAE4-0F18-4B96-93ED-6DBC4F84211E}",
     "media-hub.html", "media-hub-history.html", "media_hub_1.txt", ""},
    {26, qfTagEditor, 1, "Qel Tag Editor", "QelTagEditor", "Qel Tag Editor", "{8871C0FE-0110-40DF-A700-E2E3416BAC0E}",
     "tag-editor.html", "", "tag_editor_1.txt", ""},
    {27, qfPodcastMaker, 1, "Qel Podcast Maker", "QelPodcastMaker", "Qel Podcast Maker",
     "{046FDFEB-EBE7-47FF-8E26-5BE90036E3A0}", "podcast-maker.html", "", "podcast_maker_1.txt", ""},
    {28, qfRadioRecorder, 1, "Qel Radio Recorder", "QelRadioRecorder", "Qel Radio Recorder",
     "{2EE9DB8C-3EA3-4F26-A40A-AAFEB079FC90}", "radio-recorder.html", "", "radio_recorder_1.txt", ""},
    {29, qfBackup, 1, "Qel Backup", "QelBackup", "Qel Backup", "{358DBFDE-B33A-401D-899C-5294504A0D7E}", "backup.html",
     "backup-history.html", "backup_1.txt", ""},
    {30, qfVideoConverter, 4, "Qel Video Converter", "QelVideoConverter", "Qel Video Converter",
     "{9EF7291E-4D7F-4922-99E5-781F9647BF76}", "video-converter.html", "video-converter-history.html",
     "video_converter_4.txt", ""},
    {31, qfMovieMaker, 1, "Qel Movie Maker", "QelMovieMaker", "Qel Movie Maker",
     "{F2022938-D5AD-4E39-8C7A-542A8A946B35}", "movie-maker.html", "movie-maker-history.html", "movie_maker_1.txt", ""},
    {32, qfBurnSuite, 3, "QelBurn", "QelBurnData", "QelBurn", "{7F515974-F6D5-4B18-8D93-F6E68150A0F7}", "qelburn.html",
     "qelburn-history.html", "qelburn_3.txt", "Data"},
    {32, qfBurnSuite, 3, "QelBurn", "QelBurnVideo", "QelBurn", "{7F515974-F6D5-4B18-8D93-F6E68150A0F7}", "qelburn.html",
     "qelburn-history.html", "qelburn_3.txt", "Video"},
    {32, qfBurnSuite, 3, "QelBurn", "QelBurnAudio", "QelBurn", "{7F515974-F6D5-4B18-8D93-F6E68150A0F7}", "qelburn.html",
     "qelburn-history.html", "qelburn_3.txt", "Audio"},
    {32, qfBurnSuite, 3, "QelBurn", "QelDiscCopy", "QelBurn", "{7F515974-F6D5-4B18-8D93-F6E68150A0F7}", "qelburn.html",
     "qelburn-history.html", "qelburn_3.txt", "Copy"},
    {32, qfBurnSuite, 3, "QelBurn", "QelBurnImage", "QelBurn", "{7F515974-F6D5-4B18-8D93-F6E68150A0F7}", "qelburn.html",
     "qelburn-history.html", "qelburn_3.txt", "Image"},
    {32, qfBurnSuite, 3, "QelBurn", "QelBurnCover", "QelBurn", "{7F515974-F6D5-4B18-8D93-F6E68150A0F7}", "qelburn.html",
     "qelburn-history.html", "qelburn_3.txt", "Cover"},
    {32, qfBurnSuite, 3, "QelBurn", "QelDiscEraser", "QelBurn", "{7F515974-F6D5-4B18-8D93-F6E68150A0F7}",
     "qelburn.html", "qelburn-history.html", "qelburn_3.txt", "Eraser"},
    {33, qfGifMaker, 1, "Qel GIF Maker", "QelGifMaker", "Qel GIF Maker", "{925506D9-F359-4DF6-B686-718CEE036A58}",
     "gif-maker.html", "", "gif_maker_1.txt", ""},
    {34, qfVideoCompressor, 1, "Qel Video Compressor", "QelVideoCompressor", "Qel Video Compressor",
     "{3C518DCB-9DEF-4CFA-AE20-259AE2C72527}", "video-compressor.html", "video-compressor-history.html",
     "video_compressor_1.txt", ""},
    {35, qfScreenRecorder, 2, "Qel Screen Recorder", "QelScreenRecorder", "Qel Screen Recorder",
     "{86E9A642-2F1B-43A8-B832-D77022183DD2}", "screen-recorder.html", "screen-recorder-history.html",
     "screen_recorder_2.txt", ""},
    {36, qfAudioEditor, 1, "Qel Audio Editor", "QelAudioEditor", "Qel Audio Editor",
     "{80B2F9C9-A2FF-452E-9011-59FDF001F90E}", "audio-editor.html", "", "audio_editor_1.txt", ""},
    {37, qfAudioEditor, 2, "Qel Audio Editor", "QelAudioEditor", "Qel Audio Editor",
     "{17239E2C-6BCB-4D49-B7E3-BA2B9A491594}", "audio-editor.html", "", "audio_editor_2.txt", ""},
    {38, qfLumoPlayer, 2, "Qel Lumo Player", "QelLumoPlayer", "Qel Lumo Player",
     "{C82EA229-EC04-4B8F-A42C-EC5CA0AE8DFE}", "https://lumo.qel-software.example/", "lumo-player-history.html",
     "lumo_player_2.txt", ""},
    {39, qfVideoEffects, 2, "Qel Video Effects", "QelVideoEffects", "Qel Video Effects",
     "{3C4744AD-1F97-4A1E-8057-3CF237F23F92}", "video-effects.html", "", "video_effects_2.txt", ""},
    {40, qfPhotoEditor, 1, "Qel Photo Editor", "QelPhotoEditor", "Qel Photo Editor",
     "{2ACA9169-0894-44EB-BEC0-8F7F2076C062}", "photo-editor.html", "photo-editor-history.html", "photo_editor_1.txt",
     ""},
    {41, qfPhotoEditor, 2, "Qel Photo Editor", "QelPhotoEditor", "Qel Photo Editor",
     "{A589C3B0-220F-4F5C-BFCD-7A7BBD11C5F1}", "photo-editor.html", "photo-editor-history.html", "photo_editor_2.txt",
     ""},
    {42, qfMediaHub, 2, "Qel Media Hub", "QelMediaHub", "Qel Media Hub", "{42F428D2-AA5A-4FE3-B3EC-64E387BE08D8}",
     "media-hub.html", "media-hub-history.html", "media_hub_2.txt", ""},
    {43, qfVideoDownloader, 2, "Qel Video Downloader", "QelVideoDownloader", "Qel Video Downloader",
     "{F1A661EE-57B2-456E-B521-7941EE1246B6}", "video-downloader.html", "video-downloader-history.html",
     "video_downloader_2.txt", ""},
    {44, qfVideoEditor, 5, "Qel Video Editor", "QelVideoEditor", "Qel Video Editor",
     "{D0440806-F8FB-4B8D-A724-FA1A14518498}", "video-editor.html", "video-editor-history.html", "video_editor_5.txt",
     ""},
    {45, qfMovieMaker, 2, "Qel Movie Maker", "QelMovieMaker", "Qel Movie Maker",
     "{75FE6DDD-BF26-4A15-8434-AAD154388225}", "movie-maker.html", "movie-maker-history.html", "movie_maker_2.txt", ""},
    {46, qfKaraoke, 2, "Qel Karaoke", "QelKaraoke", "Qel Karaoke", "{33CFE6EA-CAE9-45DE-B896-CA61D3EB4065}",
     "karaoke.html", "", "karaoke_2.txt", ""},
    {47, qfCdRipper, 1, "Qel CD Ripper", "QelCdRipper", "Qel CD Ripper", "{EB300F13-477F-48DB-836B-CA820A08EA25}",
     "cd-ripper.html", "", "cd_ripper_1.txt", ""},
    {48, qfCdRipper, 2, "Qel CD Ripper", "QelCdRipper", "Qel CD Ripper", "{8A645F33-FC8B-4D1E-95CA-7530BAFA6D79}",
     "cd-ripper.html", "", "cd_ripper_2.txt", ""},
    {49, qfVideoCompressor, 2, "Qel Video Compressor", "QelVideoCompressor", "Qel Video Compressor",
     "{C4C858E8-F1D5-4A69-BF63-8C209BC7B19B}", "video-compressor.html", "video-compressor-history.html",
     "video_compressor_2.txt", ""},
    {50, qfTagEditor, 2, "Qel Tag Editor", "QelTagEditor", "Qel Tag Editor", "{F493BC24-A915-4FAA-A07A-F513CA0865D3}",
     "tag-editor.html", "", "tag_editor_2.txt", ""},
    {51, qfAudioConverter, 2, "Qel Audio Converter", "QelAudioConverter", "Qel Audio Converter",
     "{8B524AEE-1E1F-4F1D-8BAC-89122678D3F6}", "audio-converter.html", "audio-converter-history.html",
     "audio_converter_2.txt", ""},
    {52, qfPodcastMaker, 2, "Qel Podcast Maker", "QelPodcastMaker", "Qel Podcast Maker",
     "{2BB3B20F-7ED4-421D-833A-D2E6F9C362C0}", "podcast-maker.html", "", "podcast_maker_2.txt", ""},
    {53, qfRadioRecorder, 2, "Qel Radio Recorder", "QelRadioRecorder", "Qel Radio Recorder",
     "{E3CFCF7C-9C09-4301-89CC-60E991D2B12A}", "radio-recorder.html", "", "radio_recorder_2.txt", ""},
    {54, qfDvdRipper, 2, "Qel DVD Ripper", "QelDvdRipper", "Qel DVD Ripper", "{626617C9-7BE9-4772-8C2C-619B1AFE90E6}",
     "dvd-ripper.html", "", "dvd_ripper_2.txt", ""},
    {0, qfVideoCompressor, 0, "Qel Video Compressor", "QelVideoCompressor", "Qel Video Compressor",
     "{DDA5B882-68E1-4A96-AD5B-C2C42F1BA4AE}", "video-compressor.html", "", "", ""},
    {56, qfVideoCompressor, 3, "Qel Video Compressor", "QelVideoCompressor", "Qel Video Compressor",
     "{DC62D199-3500-4937-B960-53016AE6AEEC}", "video-compressor.html", "video-compressor-history.html",
     "video_compressor_3.txt", ""},
};

}  // namespace

// Appends 63 entries in a fixed order: the placeholder first, then the 62 rows of kRows as they
// stand. Nothing here empties the table first, so a second call on the same table would append
// everything again.
void FillProductTable(TQelProductTable& table) {
  // Being added first, the placeholder shifts the catalogue by one: in a table that was empty,
  // kRows[0] becomes the second entry. Only the name is set; the other fields stay as AddNew
  // leaves them.
  TQelProduct* unknown = table.AddNew();
  unknown->DB_ProductName = "UNKNOWN";
  // Copying in array order is what carries the row order into the table. A search for id 32 from
  // the front thus meets the "Data" row first, and the seven burning suite rows stay next to each
  // other.
  for (const CatalogueRow& r : kRows) {
    // The pointer is fetched anew for each row and not used after the next AddNew call, so the
    // loop does not depend on older entries staying at the same address.
    TQelProduct* p = table.AddNew();
    p->DB_ProductID = r.id;
    p->DB_ProductFamily = r.family;
    p->DB_MajorVersion = r.major;
    // From here on the sources are string literals. The rows write an absent text as "" and not as
    // a null pointer, so these assignments need no check.
    p->DB_ProductName = r.name;
    p->DB_EXEName = r.exe;
    p->DB_RegistryPath = r.registry;
    p->DB_GUID = r.guid;
    p->DB_ProductPage = r.page;
    p->DB_HistoryPage = r.history;
    p->DB_UpdaterFile = r.updater;
    p->DB_RegSubKey = r.sub_key;
  }
}

}  // namespace qel
