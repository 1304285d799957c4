// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MainScreen } from "../screens/MainScreen";
import { screenProps } from "../testing/screenProps";

afterEach(cleanup);

function openForm(onFeedback = vi.fn().mockResolvedValue(undefined)) {
  const props = screenProps({ onFeedback });
  render(<MainScreen {...props} />);
  fireEvent.click(screen.getByRole("button", { name: "Signaler un problème ou une idée" }));
  return onFeedback;
}

const form = () => screen.queryByRole("form", { name: "Signaler un problème ou une idée" });
const message = () => document.getElementById("feedback-text") as HTMLTextAreaElement;
const email = () => document.getElementById("feedback-email") as HTMLInputElement;
const send = () => fireEvent.submit(form() as HTMLElement);
const errorLine = () => document.querySelector(".feedback-error")?.textContent ?? null;

function write(text: string, mail = "") {
  fireEvent.change(message(), { target: { value: text } });
  fireEvent.change(email(), { target: { value: mail } });
}

describe("the feedback form", () => {
  it("opens as a suggestion with empty fields, and sends only on the person's press", async () => {
    const onFeedback = openForm();
    expect(form()).not.toBeNull();
    expect(document.querySelector(".segmented .on")?.textContent).toBe("Suggestion");
    expect(message().value).toBe("");
    expect(message().maxLength).toBe(2000);
    expect(email().maxLength).toBe(200);
    expect(onFeedback).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("radio", { name: "Bug" }));
    write("  La photo ne tourne pas.  ", " lea@exemple.fr ");
    send();
    await waitFor(() => expect(form()).toBeNull());
    expect(onFeedback).toHaveBeenCalledWith("bug", "La photo ne tourne pas.", "", "lea@exemple.fr");
  });

  it("refuses a message of spaces only", () => {
    const onFeedback = openForm();
    write("    ");
    send();
    expect(errorLine()).toBe("Écrivez quelques mots.");
    expect(onFeedback).not.toHaveBeenCalled();
  });

  it.each([
    ["lea@exemple", false],
    ["lea @exemple.fr", false],
    ["lea@@exemple.fr", false],
    ["@exemple.fr", false],
    ["lea@exemple.fr", true],
    ["", true],
  ])("the e-mail %j is accepted: %s", async (mail, accepted) => {
    const onFeedback = openForm();
    write("Une idée", mail);
    send();
    if (accepted) {
      await waitFor(() => expect(onFeedback).toHaveBeenCalledTimes(1));
    } else {
      expect(errorLine()).toBe("Cet email ne semble pas valide.");
      expect(onFeedback).not.toHaveBeenCalled();
    }
  });

  it("cuts a longer pasted text to 2,000 characters", async () => {
    const onFeedback = openForm();
    write("a".repeat(2500));
    send();
    await waitFor(() => expect(onFeedback).toHaveBeenCalledTimes(1));
    expect(onFeedback.mock.calls[0][1]).toHaveLength(2000);
  });

  it.each([
    ["offline", "Envoi impossible. Vérifiez la connexion internet."],
    ["http", "Service indisponible, réessayez plus tard."],
    ["refus", "Service indisponible, réessayez plus tard."],
  ])("a failure %s reads its line and keeps what was written", async (code, line) => {
    openForm(vi.fn().mockRejectedValue(code));
    write("Une idée", "lea@exemple.fr");
    send();
    await waitFor(() => expect(errorLine()).toBe(line));
    expect(document.querySelector(".feedback-error")?.getAttribute("role")).toBe("alert");
    expect(form()).not.toBeNull();
    expect(message().value).toBe("Une idée");
    expect(email().value).toBe("lea@exemple.fr");
    expect(screen.getByRole("button", { name: "Envoyer" })).toBeTruthy();
  });

  it("while sending, the backdrop, Annuler and Envoyer do nothing", async () => {
    let finish: () => void = () => undefined;
    const onFeedback = openForm(vi.fn(() => new Promise<void>((resolve) => (finish = resolve))));
    write("Une idée");
    send();
    const sending = screen.getByRole("button", { name: "Envoi…" }) as HTMLButtonElement;
    expect(sending.disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Annuler" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click((form() as HTMLElement).parentElement as HTMLElement);
    send();
    expect(form()).not.toBeNull();
    expect(onFeedback).toHaveBeenCalledTimes(1);
    finish();
    await waitFor(() => expect(form()).toBeNull());
  });

  it("keeps the hidden field out of the way of people", () => {
    openForm();
    const trap = document.querySelector("input.trap") as HTMLInputElement;
    expect(trap.tabIndex).toBe(-1);
    expect(trap.getAttribute("aria-hidden")).toBe("true");
    expect(trap.getAttribute("autocomplete")).toBe("off");
  });
});
