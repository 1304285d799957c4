import { describe, expect, it } from "vitest";
import { rootDouble, settle } from "../../testing/rootDouble";
import { snapshotOf } from "../../testing/screenProps";
import { peopleHandlers } from "./people";

const root = (answers: Record<string, unknown> = {}) => {
  const double = rootDouble(answers);
  return { ...double, h: peopleHandlers(double.ctx) };
};

describe("the people's commands", () => {
  it("shows a hidden group again", async () => {
    const { core, h } = root({ set_person_hidden: snapshotOf() });
    h.onHidePerson(8, false);
    await settle();
    expect(core.named("set_person_hidden")).toEqual([
      { name: "set_person_hidden", args: { id: 8, hidden: false, view: "library" } },
    ]);
  });

  it("asks for the covers anew after the group's photo changed", async () => {
    const { core, h, state } = root({ set_group_cover: snapshotOf({ view: "person:3" }) });
    expect(state().screen.coverVersion).toBe(0);
    h.onSetCover(3, 41);
    await settle();
    expect(core.named("set_group_cover")).toEqual([
      { name: "set_group_cover", args: { personId: 3, mediaId: 41, view: "library" } },
    ]);
    expect(state().screen.coverVersion).toBe(1);
  });
});
