// Every text the interface shows, in one place.  French, as the user reads it.

export const texts = {
  appName: "Mirelda",
  loading: "Chargement…",
  versionLabel: "Version",
  libraryLabel: "Bibliothèque",
  genericError: "Une erreur est survenue.",
  eventsTitle: "Évènements reçus",
  noEvents: "Aucun pour l'instant",
  tasksTitle: "Tâches",
  screenshotPlaceholder: (screen: string) =>
    `Mode capture d'écran « ${screen} » : les écrans d'exemple viendront plus tard.`,
} as const;
