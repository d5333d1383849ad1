# Type stubs for Vantrel, the module through which the scripts of Trellwick's state-machine files see the
# simulation. The module is built into the program, so an editor cannot import it; point the editor's stub
# path at the folder that holds this file (docs/scripting.md says how). Arguments are positional only.

from typing import Optional

class State:
    def __init__(self, initial_value: float, name: str, /) -> None: ...
    # The state's working value; writing it changes the running state at once.
    @property
    def value(self) -> float: ...
    @value.setter
    def value(self, value: float, /) -> None: ...
    # The value the state starts with.
    @property
    def initial_value(self) -> float: ...
    @initial_value.setter
    def initial_value(self, value: float, /) -> None: ...

class World:
    def __init__(self) -> None: ...

class Entity:
    def __init__(
        self,
        world: World,
        id: int,
        neighbour_radius: float,
        max_steering: float,
        max_speed: float,
        spare: float,
        damping_x: float,
        damping_y: float,
        damping_z: float,
        /,
    ) -> None: ...

class SquadEntity(Entity):
    def __init__(
        self,
        world: World,
        id: int,
        neighbour_radius: float,
        max_steering: float,
        max_speed: float,
        spare: float,
        damping_x: float,
        damping_y: float,
        damping_z: float,
        /,
    ) -> None: ...
    # The tests answer 1 or 0.
    def waypoint_reached(self) -> int: ...
    def goal_reached(self) -> int: ...
    def has_valid_waypoint(self) -> int: ...
    def has_valid_path(self) -> int: ...
    def on_waiting_for_command(self) -> None: ...
    def on_waypoint_reached(self) -> None: ...
    def on_goal_reached(self) -> None: ...

class SquadLeaderEntity(SquadEntity):
    def __init__(
        self,
        world: World,
        id: int,
        neighbour_radius: float,
        max_steering: float,
        max_speed: float,
        spare: float,
        damping_x: float,
        damping_y: float,
        damping_z: float,
        /,
    ) -> None: ...
    def send_squad_to_random_poi(self) -> None: ...
    def squad_arrived_at_goal(self) -> int: ...

class SquadState(State):
    def __init__(self, entity: SquadEntity, name: str, /) -> None: ...
    # The entity the state is bound to: a SquadLeaderEntity in the leader's machine.
    def entity(self) -> SquadEntity: ...

class Action:
    def __init__(self, state: State, /) -> None: ...

# Base of a scripted action class: call its __init__ with the state from your own, and the object gets
# state(). A class used in a file needs execute(self).
class PythonScriptedAction:
    def __init__(self, state: State, /) -> None: ...
    def state(self) -> Optional[State]: ...

class Transition:
    def __init__(self, source: State, target: State, /) -> None: ...

# Base of a scripted transition class; a class used in a file needs should_transition(self) -> bool.
class PythonScriptedTransition:
    def __init__(self, source: State, target: State, /) -> None: ...
    def source(self) -> Optional[State]: ...
    def target(self) -> Optional[State]: ...
