// Every text the interface shows, in one place, French as the user reads it:
// the shared formatting helpers (dates, counts, records), then the fixed texts
// of each screen.
import type { ImportSummary, ViewRef } from "./bridge";

export const monthNames = [
  "janvier",
  "février",
  "mars",
  "avril",
  "mai",
  "juin",
  "juillet",
  "août",
  "septembre",
  "octobre",
  "novembre",
  "décembre",
] as const;

const frFormat = new Intl.NumberFormat("fr-FR", { maximumFractionDigits: 0 });

// Whole numbers grouped by three with the French group separator.  Only the
// helpers that say so use it; other numbers are written with plain digits.
export function frNumber(n: number): string {
  return frFormat.format(n);
}

const DATE_START = /^(\d{4})-(\d{2})-(\d{2})/;

// "2026-10-19T18:40:00" -> "19 octobre 2026"; any text that does not begin
// with a date of a real month and a day 1..31 comes back unchanged.
export function dateLabel(text: string): string {
  const m = DATE_START.exec(text);
  if (!m) return text;
  const month = Number(m[2]);
  const day = Number(m[3]);
  if (month < 1 || month > 12 || day < 1 || day > 31) return text;
  return `${day} ${monthNames[month - 1]} ${m[1]}`;
}

const plural = (n: number, one: string, many: string) => (n > 1 ? many : one);

export function photoVideoText(photos: number, videos: number): string {
  if (photos === 0 && videos === 0) return "Aucune photo ni vidéo";
  const parts: string[] = [];
  if (photos > 0) parts.push(`${photos} ${plural(photos, "photo", "photos")}`);
  if (videos > 0) parts.push(`${videos} ${plural(videos, "vidéo", "vidéos")}`);
  return parts.join(" et ");
}

export function fileProgressText(done: number, total: number): string {
  return `${frNumber(done)} / ${frNumber(total)} ${total > 1 ? "fichiers" : "fichier"}`;
}

export function itemCountText(n: number): string {
  if (n === 0) return "Aucun élément";
  if (n === 1) return "1 élément";
  return `${frNumber(n)} éléments`;
}

// A file size: bytes below 1 Ko, whole Ko below 1 Mo, else Mo with one
// decimal written with a full stop.
export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} o`;
  if (bytes < 1048576) return `${Math.round(bytes / 1024)} Ko`;
  return `${(bytes / 1048576).toFixed(1)} Mo`;
}

export function importSummaryText(summary: ImportSummary): string {
  if (summary.examined === 0) return "Aucun fichier photo ou vidéo dans ce dossier.";
  const inferior = summary.inferior ?? 0;
  const ignored = summary.ignored ?? 0;
  const n = frNumber;
  const sentences = [summary.imported === 1 ? "1 élément importé" : `${n(summary.imported)} éléments importés`];
  if (summary.duplicates > 0) {
    let s = summary.duplicates === 1 ? "1 doublon ignoré" : `${n(summary.duplicates)} doublons ignorés`;
    if (inferior > 0)
      s += inferior === 1 ? ", dont 1 en qualité inférieure" : `, dont ${n(inferior)} en qualité inférieure`;
    sentences.push(s);
  }
  if (summary.failed > 0) {
    sentences.push(summary.failed === 1 ? "1 fichier non copié" : `${n(summary.failed)} fichiers non copiés`);
  }
  if (ignored > 0) {
    sentences.push(
      ignored === 1 ? "1 fichier ignoré (pas photo/vidéo)" : `${n(ignored)} fichiers ignorés (pas photo/vidéo)`,
    );
  }
  return `${sentences.join(". ")}.`;
}

export function deletableText(n: number): string {
  if (n === 1) {
    return "1 fichier pourra être supprimé : sa copie a été vérifiée, ou c'est un doublon déjà dans la bibliothèque.";
  }
  return `${frNumber(n)} fichiers pourront être supprimés : copies vérifiées, ou doublons déjà dans la bibliothèque.`;
}

export function deleteOriginalsPrompt(n: number): { title: string; body: string } {
  return {
    title: n === 1 ? "Supprimer 1 fichier de l'appareil ?" : `Supprimer ${frNumber(n)} fichiers de l'appareil ?`,
    body:
      "Uniquement les originaux dont la copie dans Mirelda a été vérifiée, et les doublons déjà présents. " +
      "Aucun fichier qui n'a pas été copié n'est effacé. Cette action est définitive.",
  };
}

export function viewTitle(view: ViewRef): string {
  switch (view.type) {
    case "library":
      return "Bibliothèque";
    case "inbox":
      return "À trier";
    case "trash":
      return "Corbeille";
    case "faces":
      return "Visages";
    case "duplicates":
      return "Doublons";
    case "folder":
    case "person":
      return view.name ?? "";
  }
}

const emptyStates: Record<ViewRef["type"], { title: string; body: string }> = {
  library: {
    title: "Aucune photo pour l'instant",
    body: "Importez un dossier, un téléphone ou une carte. Les fichiers sont copiés dans la bibliothèque.",
  },
  inbox: {
    title: "Rien à trier",
    body: "Les nouvelles photos et vidéos arrivent ici, jusqu'à ce que vous les rangiez dans un dossier.",
  },
  trash: { title: "La corbeille est vide", body: "Les éléments supprimés restent 30 jours, puis disparaissent." },
  folder: {
    title: "Ce dossier est vide",
    body: "Glissez des photos depuis À trier, ou sélectionnez-les puis utilisez Ranger dans.",
  },
  faces: {
    title: "Pas encore de visage",
    body: "L'analyse regarde les photos de la bibliothèque en arrière-plan. Les groupes apparaissent ici.",
  },
  duplicates: {
    title: "Aucun doublon en attente",
    body: "Les copies trouvées pendant une lecture ou une réparation apparaissent ici.",
  },
  person: { title: "Aucune photo", body: "Les photos de cette personne apparaîtront ici." },
};

export function emptyStateText(view: ViewRef): { title: string; body: string } {
  return emptyStates[view.type];
}

// Each face recogniser a build may hold, with its credit and licence.
const recogniserCredits = new Map([
  ["sface-2021dec-int8", "Comparaison : SFace int8, OpenCV Zoo, licence Apache 2.0. Calcul local, sans envoi."],
  [
    "fr_feature-0.0.1-sum4",
    "Comparaison : fr_feature, faceplugin-face-recognition-js 0.0.1, licence MIT. Calcul local, sans envoi.",
  ],
]);

// The fixed texts of the screens.
export const texts = {
  appName: "Mirelda",
  makerName: "Brokvale",
  loading: "Chargement…",
  genericError: "Une erreur est survenue.",

  // Toasts and texts of the root.
  preparing: "Préparation…",
  inTrash: "Corbeille",
  inInbox: "À trier",
  shareUnavailableWarning: "Partage indisponible",
  shareFallback: "Le partage n'a pas pu s'ouvrir. Choisissez un dossier où copier les fichiers.",
  filesCopied: (n: number) => (n === 1 ? "1 fichier copié." : `${n} fichiers copiés.`),
  originalsDeleted: (deleted: number, skipped: number) =>
    (deleted === 1 ? "1 original supprimé." : `${deleted} originaux supprimés.`) +
    (skipped <= 0 ? "" : skipped === 1 ? " 1 laissé en place." : ` ${skipped} laissés en place.`),
  feedbackSent: "Merci, le message est parti.",
  backupDone: "Copie de sauvegarde terminée.",
  pickImport: "Choisir un dossier à importer",
  pickLibrary: "Dossier de la bibliothèque",
  pickBackup: "Dossier de la copie de sauvegarde",
  pickCopy: "Copier les fichiers",
  pickCopyCompressed: "Copier la version compressée",

  // Sidebar.
  navLibrary: "Bibliothèque",
  navInbox: "À trier",
  navTrash: "Corbeille",
  navFaces: "Visages",
  foldersCaption: "Dossiers",
  newFolder: "Nouveau dossier",
  feedback: "Signaler un problème ou une idée",
  feedbackMark: "✎",
  settings: "Réglages",
  news: "Nouveautés",
  backup: "Sauvegarde",

  // Header of the main column.
  backToFaces: "Retour aux visages",
  emptyTrash: "Vider la corbeille",
  importButton: "Importer",
  trashNote: " · suppression définitive après 30 jours",
  facesProgress: (done: number, total: number) => `${done} / ${total} photos`,
  facesPaused: "Analyse en pause",
  facesStopped: "Analyse arrêtée",
  noGroups: "Aucun groupe pour l'instant",
  persons: (n: number) => (n === 1 ? "1 personne" : `${n} personnes`),

  // Grids.
  noDate: "Sans date",
  deletedOn: "Supprimé le ",
  selectItem: (name: string) => `Sélectionner ${name}`,
  openMonths: (label: string, counts: string) => `${label}, ${counts}. Ouvrir les mois`,
  openDays: (label: string, counts: string) => `${label}, ${counts}. Ouvrir les jours`,
  zoomLabel: "Affichage par période",
  zoomYears: "Années",
  zoomMonths: "Mois",
  zoomDays: "Jours",
  zoomHint: "Ctrl + molette pour passer d'un niveau à l'autre",

  // Viewer.
  close: "Fermer",
  closeTip: "Fermer (Échap)",
  previous: "Photo précédente",
  next: "Photo suivante",
  actualSize: "Taille réelle",
  fitted: "Ajusté",
  notPlayable: "Ce format ne se lit pas dans l'aperçu. Le fichier est bien dans la bibliothèque.",
  dragCount: (n: number) => (n === 1 ? "1 photo" : `${n} photos`),

  // "Ranger dans" panel.
  pickerTitle: "Ranger dans",
  pickerSearch: "Rechercher un dossier",
  pickerRecent: "Récents",
  pickerNone: "Aucun dossier",
  pickerNew: "+ Nouveau dossier",
  pickerNewName: "Nom du dossier",
  closeMark: "✕",

  // Selection bar and the sorting confirmations.
  selectedCount: (n: number) => `${n} sélectionnée${n > 1 ? "s" : ""}`,
  sortInto: "Ranger",
  caret: "▾",
  toTrash: "Mettre à la corbeille",
  restore: "Restaurer",
  deleteForever: "Supprimer définitivement",
  unselect: "Désélectionner",
  cancel: "Annuler",
  emptyTrashTitle: "Vider la corbeille ?",
  emptyTrashBody: "Les éléments seront supprimés définitivement, sans attendre les 30 jours.",
  emptyTrashLabel: "Vider",
  deleteForeverTitle: (n: number) =>
    n === 1 ? "Supprimer définitivement cet élément ?" : `Supprimer définitivement ${n} éléments ?`,
  deleteForeverBody: "Cette action retire les fichiers du disque.",
  deleteLabel: "Supprimer",
  otherGroupsTitle: "Mettre à la corbeille ?",
  otherGroupsLead: (count: number, names: readonly string[]) =>
    count === 1
      ? `Cette photo apparaît aussi dans d'autres groupes (${names.join(", ")}). Elle sera retirée partout.`
      : `Ces photos apparaissent aussi dans d'autres groupes (${names.join(", ")}). Elles seront retirées partout.`,
  onlyFromGroup: (count: number) =>
    count === 1 ? "Seulement la retirer de ce groupe" : "Seulement les retirer de ce groupe",
  deleteFoldersTitle: (n: number) => (n === 1 ? "Supprimer ce dossier ?" : `Supprimer ${n} dossiers ?`),
  nestedNote: " Les sous-dossiers seront supprimés aussi.",
  whereMediaGo: "Où vont les photos et les vidéos ?",
  toInbox: "À trier",
  toTrashBin: "Corbeille",
  deleteEmptyTitle: (n: number) => (n === 1 ? "Supprimer ce dossier vide ?" : `Supprimer ${n} dossiers vides ?`),
  dontAskEmpty: "Ne plus me demander pour les dossiers vides",

  // Folder tree.
  folderName: "Nom du dossier",
  subFolderName: "Sous-dossier",
  ok: "OK",
  deletePicked: (n: number) => (n === 1 ? "Supprimer le dossier" : `Supprimer ${n} dossiers`),
  moreMark: "⋯",
  folderActions: (label: string) => `Actions pour ${label}`,
  newSubFolder: "Nouveau sous-dossier",
  rename: "Renommer",

  // Import sheet.
  importTitle: "Importer",
  importLead: "Les fichiers sont copiés dans la bibliothèque. Un contenu déjà présent est ignoré.",
  importCount: (current: number, total: number) => `${current} / ${total}`,
  importWait: "Patientez…",
  noDrive: "Aucune clé détectée. Vous pouvez choisir son dossier.",
  chooseFolder: "Choisir un dossier",
  fromComputer: "Un dossier de cet ordinateur",
  fromComputerNote: "Photos et vidéos, y compris dans les sous-dossiers",
  fromPhone: "Un téléphone branché en USB",
  fromPhoneNote: "Téléphone déverrouillé, en mode transfert de fichiers (MTP)",
  fromDrive: "Une clé USB ou une carte SD",
  fromDriveNote: "Le contenu est copié, la clé n'est pas modifiée",
  // In a browser, which cannot open the computer's folder chooser.
  pathLead: "Le navigateur ne peut pas ouvrir le choix de dossier de l'ordinateur : indiquez le chemin du dossier.",
  pathLabel: "Chemin du dossier à importer",
  pathSubmit: "Importer",

  // Notices.
  duplicatesNotice: (n: number) => `${n} copie${n > 1 ? "s" : ""} en double. Rien n'est supprimé sans votre accord.`,
  seeDuplicates: "Voir les doublons",
  install: "Installer",
  keepOriginals: "Garder les originaux",
  deleteOriginals: "Supprimer les originaux de l'appareil",
  deleteOriginalsButton: "Supprimer…",
  deleteOriginalsLabel: "Supprimer les originaux",

  // Settings sheet.
  settingsTitle: "Réglages",
  closeSettings: "Fermer les réglages",
  libraryCard: "Bibliothèque",
  libraryField: "Dossier de la bibliothèque",
  change: "Changer",
  repairLibrary: "Réparer la bibliothèque",
  duplicatesButton: "Doublons",
  repairNote:
    "Revérifie les fichiers, ajoute ceux qui sont sur le disque, recrée les miniatures manquantes et retire ceux qui ont disparu.",
  askEmptyFolder: "Demander avant de supprimer un dossier vide",
  displayCard: "Affichage",
  thumbSize: (px: number) => `Taille des miniatures · ${px} px`,
  facesCard: "Visages",
  facesOn: "En marche",
  facesPause: "Pause",
  facesOff: "Arrêt",
  facesNote: "L'analyse lit les nouvelles photos en arrière-plan, sur le processeur, sans bloquer la bibliothèque.",
  rescanCaption: "Relancer l'analyse des visages",
  rescanKeep: "Garder mes corrections",
  rescanAll: "Tout recommencer",
  hiddenGroups: "Groupes masqués",
  showAgain: "Réafficher",
  updatesCard: "Mises à jour",
  checkUpdate: "Vérifier",
  checkingUpdate: "Vérification…",
  aboutCard: "À propos",
  aboutNotes: ["", "Détection : YuNet, OpenCV Zoo, licence MIT."],
  // The credit of the face recogniser the program holds, by the name the
  // start-up record gives it; none for a name it does not know.
  recogniserCredit: (name: string): string | null => recogniserCredits.get(name) ?? null,
  // In a browser, which cannot open the computer's folder chooser.
  libraryPathLabel: "Chemin du nouveau dossier de la bibliothèque",
  backupPathLabel: "Chemin du dossier de la copie de sauvegarde",
  copyPathLabel: "Chemin du dossier où copier les fichiers",
  copyNow: "Copier",
  choose: "Choisir",

  // "Tout recommencer ?" dialog.
  restartFacesTitle: "Tout recommencer ?",
  restartFacesLead:
    "Tous les groupes et toutes les corrections seront effacés. Les photos ne bougent pas. L'analyse repart de zéro.",
  eraseAll: "Tout effacer",

  // Backup dialog.
  backupTitle: "Copie de sauvegarde",
  backupLead: "Les dossiers et les photos sont recopiés au même endroit. La corbeille n'est pas copiée.",
  backupPlace: "Emplacement",
  noBackupFolder: "Aucun dossier choisi",
  lastBackup: (date: string, time: string) => `Dernière copie : ${date} à ${time}`,
  noBackupYet: "Pas encore de copie.",
  backupMirror: "Refléter aussi les suppressions",
  backupNow: "Copier maintenant",

  // People views.
  personActions: (name: string) => `Actions pour ${name}`,
  mergeWith: "Fusionner avec…",
  hide: "Masquer",
  deleteGroup: "Supprimer le groupe",
  mergeTitle: (from: string, into: string) => `Fusionner « ${from} » dans « ${into} » ?`,
  mergeLead: (fromCount: number, intoCount: number, into: string, kept: string) =>
    `${fromCount} visage${fromCount > 1 ? "s" : ""} rejoignent les ${intoCount} visage${intoCount > 1 ? "s" : ""}` +
    ` de « ${into} ». Le groupe s'appellera « ${kept} ». Les photos ne bougent pas.`,
  merge: "Fusionner",
  deletePersonTitle: "Supprimer ce groupe ?",
  deletePersonLead: "Les photos restent dans la bibliothèque. Ces visages ne seront plus regroupés automatiquement.",
  defaultPersonName: (id: number) => `Personne ${id}`,
  personNameLabel: "Nom du groupe",
  notThisPerson: "Pas cette personne",
  setCover: "Définir comme photo du groupe",
  moveTo: "Déplacer vers…",
  newGroup: "Nouveau groupe",

  // Duplicates review.
  duplicatesLead: "La meilleure copie est cochée. Les autres iront à la corbeille seulement si vous validez.",
  later: "Plus tard",
  trashOthers: "Mettre les autres à la corbeille",

  // Share dialog.
  share: "Partager",
  shareLead:
    "Le gestionnaire de fichiers s'ouvre ensuite sur les copies sélectionnées : glissez-les vers un courriel, une messagerie, une clé… La qualité originale garde le fichier tel quel. La version compressée est un JPEG plus léger, sans position GPS.",
  shareOriginal: "Qualité originale",
  shareOriginalNote: "Fichier tel quel",
  shareCompressed: "Compressée",
  shareCompressedNote: "JPEG, côté long 1600 px",
  shareToFolder: "Copier dans un dossier plutôt que partager",

  // Feedback form.
  feedbackLead: "Votre message arrive directement chez Brokvale.",
  feedbackType: "Type de message",
  feedbackBug: "Bug",
  feedbackSuggestion: "Suggestion",
  feedbackQuestion: "Question",
  feedbackMessage: "Votre message",
  feedbackPlaceholder: "Décrivez le problème ou votre idée en quelques mots",
  feedbackEmail: "Votre email (facultatif, pour vous répondre)",
  feedbackEmailPlaceholder: "prenom.nom@exemple.fr",
  send: "Envoyer",
  sending: "Envoi…",
  feedbackEmpty: "Écrivez quelques mots.",
  feedbackBadEmail: "Cet email ne semble pas valide.",
  feedbackOffline: "Envoi impossible. Vérifiez la connexion internet.",
  feedbackUnavailable: "Service indisponible, réessayez plus tard.",

  // News dialog.
  newsVersion: (version: string) => `Version ${version}`,
  newsParagraphs: [
    "Les photos et les vidéos sont copiées dans une bibliothèque sur cet ordinateur, rangées dans des dossiers ; la corbeille les garde 30 jours.",
    "Les visages sans groupe sont dans « Sans correspondance », toujours en premier. De là, on les déplace vers un groupe ou on crée un nouveau groupe. La photo du groupe est le visage le plus représentatif, ou celle que vous choisissez.",
    "Confirmer, déplacer ou refuser un visage améliore les propositions suivantes. Tout reste sur l'ordinateur. Les visages trop petits, flous ou incertains restent dans « Sans correspondance ».",
    "Mettre à la corbeille fonctionne depuis l'aperçu, la sélection ou la touche Suppr. Depuis un groupe, le programme prévient quand la photo est aussi dans d'autres groupes. Le partage propose le fichier tel quel ou une copie JPEG compressée, sans position GPS.",
    "Les menus s'ouvrent en entier à l'écran. Une barre en bas suit les tâches longues : fichiers faits, temps restant, Pause et Annuler.",
    "Changer le dossier de la bibliothèque lit les photos déjà rangées sans les déplacer. Réparer la bibliothèque revérifie les fichiers et les miniatures. L'analyse des visages peut être relancée en gardant les corrections ou depuis zéro. Les groupes masqués sont dans les réglages.",
    "À l'ouverture, le catalogue s'affiche tout de suite ; les vérifications et les miniatures se préparent en arrière-plan sans figer la fenêtre. Les doublons trouvés sont proposés avant d'aller à la corbeille.",
    "Un dossier vide se supprime après une courte confirmation. L'arborescence relie chaque dossier à ses sous-dossiers.",
    "L'aperçu s'ouvre sur un fond sombre, la photo seule au centre ; les flèches et la croix restent visibles. Un clic agrandit la photo à cet endroit, un second clic la remet à la taille de l'écran.",
    "Le partage montre les copies sélectionnées dans le gestionnaire de fichiers, prêtes à glisser vers un courriel, une messagerie ou une clé. Les réglages s'ouvrent dans une fenêtre claire avec un bouton Fermer toujours visible.",
    "Deux groupes se fusionnent en glissant l'un sur l'autre, ou avec « Fusionner avec… » dans le menu du groupe. Une confirmation indique le nombre de visages. Une fusion faite à la main survit à « Garder mes corrections ».",
    "À la fin de l'analyse des visages, le programme rassemble les groupes qui sont la même personne. Deux groupes que vous avez nommés ne sont jamais fusionnés automatiquement, et un « Pas cette personne » est toujours respecté.",
    "En haut de la grille, « Années », « Mois » et « Jours » changent l'échelle. Un clic sur une année ouvre ses mois, un clic sur un mois ses jours. Ctrl + molette change de niveau en restant sur la période sous la souris. Les fichiers sans date sont dans « Sans date », à la fin.",
    "Le paquet Debian contient tout : apt installe avec lui ce dont il a besoin, rien d'autre à installer sur un nouvel ordinateur. Quand le programme ne peut pas s'ouvrir, un message l'explique et un journal est écrit dans le dossier du programme, sous les données locales de l'utilisateur.",
    "Le formulaire de retour est plus lisible. Quand le service ne répond pas, le programme le dit au lieu d'accuser la connexion internet.",
  ],

  // Task bar.
  taskCount: (n: number) => ` · ${n} tâches`,
  taskUnknown: "…",
  taskPaused: " · en pause",
  taskSeparator: " · ",
  resume: "Reprendre",
  pause: "Pause",
} as const;
