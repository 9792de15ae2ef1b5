#pragma once

class Model
{
};
