// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { DuplicateCopy, DuplicateGroup } from "../bridge";
import { fakeCore } from "../testing/screenProps";
import { sizeText } from "../texts";
import { DuplicateReview } from "./DuplicateReview";

afterEach(cleanup);

const copy = (key: string, name: string, bytes: number, width = 4000, height = 3000): DuplicateCopy => ({
  key,
  name,
  folder: key.startsWith("keep:") ? "Bibliothèque" : "Vacances",
  bytes,
  width,
  height,
  catalog: key.startsWith("keep:"),
});

const three: DuplicateGroup = {
  best: "keep:7",
  copies: [
    copy("keep:7", "plage.jpg", 5242880),
    copy("extra:1", "plage (1).jpg", 1536),
    copy("extra:2", "plage-2.jpg", 1023, 0, 0),
  ],
};
const two: DuplicateGroup = {
  best: "extra:4",
  copies: [copy("keep:9", "soir.jpg", 2048), copy("extra:4", "soir.jpg", 4096)],
};

async function review(groups: DuplicateGroup[] | Error, apply: unknown = null) {
  const core = fakeCore({ list_duplicates: groups, apply_duplicates: apply });
  const onDone = vi.fn();
  render(<DuplicateReview onDone={onDone} />);
  await waitFor(() => expect(screen.queryByText("Chargement…")).toBeNull());
  return { core, onDone };
}

const radios = () => screen.getAllByRole("radio") as HTMLInputElement[];
const trashOthers = () => screen.getByRole("button", { name: "Mettre les autres à la corbeille" }) as HTMLButtonElement;

describe("the duplicates review", () => {
  it("ticks the best copy of each group and shows every copy", async () => {
    const { core } = await review([three, two]);
    expect(core.named("list_duplicates")).toEqual([{ name: "list_duplicates", args: {} }]);
    expect(screen.getByText(/La meilleure copie est cochée/)).toBeTruthy();
    expect(radios().map((r) => r.checked)).toEqual([true, false, false, false, true]);
    const cards = [...document.querySelectorAll(".dup-card")];
    expect(cards.map((c) => c.classList.contains("on"))).toEqual([true, false, false, false, true]);
    expect(within(cards[0] as HTMLElement).getByText("5.0 Mo · 4000 × 3000")).toBeTruthy();
    expect(within(cards[1] as HTMLElement).getByText("2 Ko · 4000 × 3000")).toBeTruthy();
    // Without its size in pixels a copy shows its size alone.
    expect(within(cards[2] as HTMLElement).getByText("1023 o")).toBeTruthy();
  });

  it("sends the copies not ticked of a group of three to the trash, then is done", async () => {
    const { core, onDone } = await review([three]);
    fireEvent.click(radios()[1]);
    expect(radios().map((r) => r.checked)).toEqual([false, true, false]);
    fireEvent.click(trashOthers());
    expect(trashOthers().disabled).toBe(true);
    await waitFor(() => expect(onDone).toHaveBeenCalledTimes(1));
    expect(core.named("apply_duplicates")).toEqual([
      { name: "apply_duplicates", args: { keys: ["keep:7", "extra:2"], view: "library" } },
    ]);
  });

  it("sends the others of the first group, then those of the second", async () => {
    const { core } = await review([three, two]);
    fireEvent.click(trashOthers());
    await waitFor(() => expect(core.named("apply_duplicates")).toHaveLength(1));
    expect(core.named("apply_duplicates")[0].args.keys).toEqual(["extra:1", "extra:2", "keep:9"]);
  });

  it("lets the user press again after a failed request", async () => {
    const { core, onDone } = await review([three], new Error("Échec"));
    fireEvent.click(trashOthers());
    await waitFor(() => expect(trashOthers().disabled).toBe(false));
    expect(onDone).not.toHaveBeenCalled();
    expect(core.named("apply_duplicates")).toHaveLength(1);
  });

  it("is done later without sending anything", async () => {
    const { core, onDone } = await review([three]);
    fireEvent.click(screen.getByRole("button", { name: "Plus tard" }));
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(core.named("apply_duplicates")).toHaveLength(0);
  });

  it.each([
    ["a failed list", new Error("Échec")],
    ["no group", []],
  ])("shows the empty state after %s", async (_what, answer) => {
    await review(answer as DuplicateGroup[] | Error);
    expect(screen.getByText("Aucun doublon en attente")).toBeTruthy();
  });

  it.each([
    [0, "0 o"],
    [1023, "1023 o"],
    [1024, "1 Ko"],
    [1536, "2 Ko"],
    [1048575, "1024 Ko"],
    [1048576, "1.0 Mo"],
    [2621440, "2.5 Mo"],
    [5242880, "5.0 Mo"],
  ])("writes %d bytes as %s", (bytes, text) => expect(sizeText(bytes)).toBe(text));
});
